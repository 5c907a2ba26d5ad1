/* Compiled as C: the public header must not rely on C++. */
#include "oxa/oxa.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  if (strcmp(oxa_get_sdk_version(), "0.19.0") != 0) return 1;
  if (oxa_get_compatible_model_version() != 4) return 1;
  OxaModel* model = NULL;
  if (oxa_model_create_from_file(&model, NULL) != OXA_ERROR_NULL_POINTER || model != NULL) return 1;
  printf("oxa %s, model format %u\n", oxa_get_sdk_version(), oxa_get_compatible_model_version());
  return 0;
}
