# Front door of the build. Two commands set up a fresh machine:
#   make run ARGS='...'   builds elvet and what it runs with (no tests) and runs it with ARGS
#   make test             builds everything and runs the whole suite, twice:
#                         a normal build and an ASan+UBSan build, then the fuzz smoke
# Further targets:
#   make install          installs elvet under PREFIX (/usr/local), DESTDIR honoured
#   make deb              builds the Debian package into build-deb/
#   make bench, make fuzz, make clean

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE   ?= cmake
GEN     := -G Ninja
PREFIX  ?= /usr/local
RUN     := build-run
BUILD   := build
ASAN    := build-asan
FUZZ    := build-fuzz
BENCH   := build-bench
DEB     := build-deb
FUZZ_SECONDS ?= 3
# Passed to dpkg-buildpackage; `make deb DEB_BUILD_OPTIONS=nocheck` skips the package's tests.
DEB_BUILD_OPTIONS ?=

.PHONY: all deps deps-build build run install deb test test-normal test-asan test-deb \
	fuzz fuzz-smoke bench clean

all: build

deps-build:
	@sh scripts/deps.sh build

deps:
	@sh scripts/deps.sh test

# elvet alone, without the tests: what `make run` and `make install` use.
$(RUN)/build.ninja: | deps-build
	$(CMAKE) -S . -B $(RUN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

run: deps-build $(RUN)/build.ninja
	@$(CMAKE) --build $(RUN) -j $(JOBS) --target elvet_runtime
	@./$(RUN)/programs/elvet/elvet $(ARGS)

install: deps-build $(RUN)/build.ninja
	$(CMAKE) --build $(RUN) -j $(JOBS) --target elvet_runtime
	$(CMAKE) --install $(RUN) --prefix $(PREFIX)

$(BUILD)/build.ninja: | deps
	$(CMAKE) -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	$(CMAKE) --build $(BUILD) -j $(JOBS)

# The package is built from a copy of the tree, so dpkg-buildpackage's files (and the
# .deb it leaves in the parent folder) stay out of the sources.
deb: deps
	rm -rf $(DEB)
	mkdir -p $(DEB)/src/elvet
	tar -cf - --exclude=./.git --exclude='./build' --exclude='./build-*' . | tar -C $(DEB)/src/elvet -xf -
	cd $(DEB)/src/elvet && DEB_BUILD_OPTIONS="$(strip $(DEB_BUILD_OPTIONS) parallel=$(JOBS))" \
		dpkg-buildpackage -us -uc -b
	mv $(DEB)/src/*.deb $(DEB)/
	rm -rf $(DEB)/src
	@ls $(DEB)/*.deb

# make test builds the package once, without the package's own run of the unit tests
# (the suite runs them anyway), so the package test finds a fresh one.
test-deb:
	@if command -v dpkg-buildpackage >/dev/null 2>&1; then \
		$(MAKE) --no-print-directory deb DEB_BUILD_OPTIONS=nocheck; \
	else echo "dpkg-buildpackage missing: the package test is skipped"; fi

test-normal: build test-deb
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
	rm -rf $(RUN) $(BUILD) $(ASAN) $(FUZZ) $(BENCH) $(DEB)
