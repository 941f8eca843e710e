# Front door of the build. Two commands set up a fresh machine:
#   make run ARGS='...'   builds elvet if needed and runs it with ARGS
#   make test             builds everything and runs the whole suite, twice:
#                         a normal build and an ASan+UBSan build
# Further targets: make bench (benchmarks), make fuzz (libFuzzer targets), make clean.

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
GEN     := -G Ninja
BUILD   := build
ASAN    := build-asan
FUZZ    := build-fuzz
BENCH   := build-bench
FUZZ_SECONDS ?= 3

.PHONY: all deps build run test test-normal test-asan fuzz fuzz-smoke bench clean

all: build

deps:
	@sh scripts/deps.sh

$(BUILD)/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/programs/elvet/elvet $(ARGS)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN)/build.ninja: | deps
	$(CMAKE) -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQUOR_SANITIZE=ON

test-asan: deps $(ASAN)/build.ninja
	$(CMAKE) --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)

$(FUZZ)/build.ninja: | deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_FUZZ=ON

fuzz: deps $(FUZZ)/build.ninja
	$(CMAKE) --build $(FUZZ) -j $(JOBS)

# A short run of every fuzz target: enough to catch a crash on the easy paths.
fuzz-smoke: fuzz
	sh scripts/fuzz-smoke.sh $(FUZZ)/tests/fuzz $(FUZZ_SECONDS)

test: test-normal test-asan fuzz-smoke

$(BENCH)/build.ninja: | deps
	$(CMAKE) -S . -B $(BENCH) $(GEN) -DCMAKE_BUILD_TYPE=Release -DQUOR_BENCH=ON

bench: deps $(BENCH)/build.ninja
	$(CMAKE) --build $(BENCH) -j $(JOBS)
	sh bench/run.sh $(BENCH)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH)
