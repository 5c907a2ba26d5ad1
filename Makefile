# Quick start: `make demo` and `make test` do all set-up on a fresh machine.
SHELL := /bin/bash
.DEFAULT_GOAL := test

APT_PACKAGES := build-essential cmake ninja-build libfftw3-dev zlib1g-dev libgtest-dev \
	libgmock-dev libbenchmark-dev libopenblas-dev clang clang-format libclang-rt-14-dev llvm
VENV := .venv
PY := $(VENV)/bin/python
BUILD := build/release
COMMON_FLAGS := -G Ninja -DOXA_WERROR=ON
CLANG_FLAGS := $(COMMON_FLAGS) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
CMAKE_FLAGS := $(COMMON_FLAGS) -DCMAKE_BUILD_TYPE=Release
# Sanitizer builds: clang at -O1 with line tables only builds several times
# faster than an optimised build with full debug information, and its reports
# still name files and lines.
SANITIZER_FLAGS := $(CLANG_FLAGS) -DCMAKE_BUILD_TYPE=Sanitize \
	"-DCMAKE_C_FLAGS_SANITIZE=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_SANITIZE=-O1 -gline-tables-only"

.PHONY: demo test deps venv install cpp network-goldens test-cpp test-python test-tsan test-asan fuzz bench format check-format clean

demo: install
	$(PY) examples/demo.py

test: test-cpp test-python test-tsan test-asan fuzz

# System packages: installed when running as root, otherwise the command is printed.
deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	  else \
	    echo "Missing system packages; install them with:"; \
	    echo "  sudo apt-get install -y --no-install-recommends" $$missing; \
	    exit 1; \
	  fi; \
	fi

$(VENV)/.ready: requirements-dev.txt | deps
	python3 -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	touch $@

venv: $(VENV)/.ready

# Builds and installs oxa_sdk and oxamodel into the venv (incremental build dir).
install: venv
	$(PY) -m pip install -q --no-build-isolation -Cbuild-dir=build/python -Ccmake.define.OXA_WERROR=ON .

cpp: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)

# The engine-against-twin cases need the PyTorch twin, hence the venv.
GOLDENS := build/network_goldens
$(GOLDENS)/.ready: tests/data/make_network_goldens.py tests/data/golden_format.py \
		$(wildcard python/oxanet/*.py python/oxamodel/*.py) | venv
	rm -rf $(GOLDENS)
	$(PY) tests/data/make_network_goldens.py $(GOLDENS)
	touch $@

network-goldens: $(GOLDENS)/.ready

test-cpp: cpp network-goldens
	ctest --test-dir $(BUILD) --output-on-failure

# Context functions racing the audio thread, under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build/tsan $(SANITIZER_FLAGS) -DOXA_SANITIZE=thread >/dev/null
	cmake --build build/tsan --target test_core
	build/tsan/tests/test_core --gtest_filter='Concurrency.*'

test-python: install
	$(PY) -m pytest -q

# Every C++ test under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps network-goldens
	cmake -S . -B build/asan $(SANITIZER_FLAGS) -DOXA_SANITIZE=address,undefined >/dev/null
	cmake --build build/asan
	# Tests of refused huge allocations need the allocator to return null.
	ASAN_OPTIONS=allocator_may_return_null=1 ctest --test-dir build/asan --output-on-failure

# The model-file fuzzer (clang, sanitizers): replays the seed corpus written
# by the Python writer plus one runnable model of each network kind, then
# fuzzes for FUZZ_SECONDS. Found inputs are kept in
# build/fuzz/corpus; a failing input is saved as build/fuzz/crash-*.
FUZZ_SECONDS ?= 60
FUZZER := build/fuzz/tests/fuzz/fuzz_model_file
fuzz: venv
	cmake -S . -B build/fuzz $(CLANG_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_FUZZERS=ON -DOXA_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
	cmake --build build/fuzz --target fuzz_model_file
	rm -rf build/fuzz/seeds && PYTHONPATH=python $(PY) -m oxamodel.corpus build/fuzz/seeds
	cp examples/models/*.oxamodel build/fuzz/seeds/
	$(FUZZER) build/fuzz/seeds/*
	mkdir -p build/fuzz/corpus
	$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_funcs=0 \
	  -artifact_prefix=build/fuzz/ build/fuzz/corpus build/fuzz/seeds

bench: install
	cmake -S . -B build/bench $(CMAKE_FLAGS) -DOXA_BUILD_TESTS=OFF -DOXA_BUILD_BENCHMARKS=ON >/dev/null
	cmake --build build/bench
	for b in $$(ls build/bench/benchmarks/bench_* | grep -v bench_networks); do echo "== $$b"; $$b; done
	echo "== benchmarks/networks.py"; $(PY) benchmarks/networks.py build/bench/benchmarks/bench_networks
	echo "== benchmarks/python_overhead.py"; $(PY) benchmarks/python_overhead.py build/bench/src/liboxa.so

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
