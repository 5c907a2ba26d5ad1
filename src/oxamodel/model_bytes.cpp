#include "oxamodel/model_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace oxa::oxamodel {
namespace {

constexpr std::align_val_t kAlignment{kModelAlignment};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

container_error::Io last_io_error() { return {errno}; }

// Bytes mapped or allocated for a model of `length` bytes: an empty model
// still gets one, so that every model has an address of its own.
std::size_t reserved_size(std::size_t length) { return length == 0 ? 1 : length; }

}  // namespace

Result<ModelBytes, ContainerError> ModelBytes::map_file(const char* path) {
  // Non-blocking, so that a FIFO fails to map instead of waiting for a writer.
  const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return last_io_error();
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return last_io_error();
  if (status.st_size < 0) return container_error::Io{EOVERFLOW};
  const auto length = static_cast<std::size_t>(status.st_size);
  void* base = ::mmap(nullptr, reserved_size(length), PROT_READ, MAP_SHARED, file.get(), 0);
  if (base == MAP_FAILED) return last_io_error();
  return ModelBytes(static_cast<std::byte*>(base), length, Kind::Mapped);
}

ModelBytes ModelBytes::copy_of(std::span<const std::byte> bytes) {
  auto* base = static_cast<std::byte*>(::operator new(reserved_size(bytes.size()), kAlignment));
  if (!bytes.empty()) std::memcpy(base, bytes.data(), bytes.size());
  return ModelBytes(base, bytes.size(), Kind::Heap);
}

ModelBytes::ModelBytes(ModelBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      kind_(other.kind_) {}

ModelBytes::~ModelBytes() {
  if (!base_) return;
  if (kind_ == Kind::Mapped) {
    ::munmap(base_, reserved_size(length_));
  } else {
    ::operator delete(base_, kAlignment);
  }
}

}  // namespace oxa::oxamodel
