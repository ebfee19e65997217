# Thin wrapper over CMake for the two everyday jobs; each build directory is
# a configure preset of CMakePresets.json (host, host-asan, arm, board).
#   make run    build for this machine and run a Brix line test on the simulated board
#               (ARGS="refv -x 1" runs another command line, SCENARIO=file sets up the
#               board, ROOT=dir keeps the program's files and the board between runs)
#   make check  build and run every test: x86-64 with ASan/UBSan, then ARM under qemu-arm
#   make arm    cross-build for the board only (ARM with the stand-ins)
#   make board  build the board image's tree (LT_OUTSIDE_PREFIX=dir names the board's
#               outside libraries); then DESTDIR=rootfs cmake --install build/board
#   make fuzz   build the fuzz targets with clang and libFuzzer (build/fuzz) and run
#               each for FUZZ_SECONDS (default 60), or FUZZ_RUNS runs; FUZZ_TARGETS
#               names the ones to run (default: all), FUZZ_JOBS how many run at once
#               (default 1)

JOBS   ?= $(shell nproc)
HOST   := build/host
ASAN   := build/host-asan
ARM    := build/arm
FUZZ   := build/fuzz
WERROR ?= OFF
FUZZ_SECONDS ?= 60
FUZZ_RUNS    ?=
FUZZ_TARGETS ?=
FUZZ_JOBS    ?= 1
LT_OUTSIDE_PREFIX ?=

.PHONY: all run check check-host check-arm host asan arm board fuzz fuzz-build clean

all: host

$(HOST)/build.ninja:
	cmake --preset host -DLT_WERROR=$(WERROR)

$(ASAN)/build.ninja:
	cmake --preset host-asan -DLT_WERROR=$(WERROR)

$(ARM)/build.ninja:
	cmake --preset arm -DLT_WERROR=$(WERROR)

# Configured afresh each time, so that a new prefix is taken.
board:
	cmake --preset board -DLT_WERROR=$(WERROR) -DLT_OUTSIDE_PREFIX='$(LT_OUTSIDE_PREFIX)'
	cmake --build --preset board -j $(JOBS)

$(FUZZ)/build.ninja:
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLT_FUZZ=ON -DLT_WERROR=$(WERROR) \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

host: $(HOST)/build.ninja
	cmake --build --preset host -j $(JOBS)

asan: $(ASAN)/build.ninja
	cmake --build --preset host-asan -j $(JOBS)

arm: $(ARM)/build.ninja
	cmake --build --preset arm -j $(JOBS)

# The build's output goes to $(HOST)/run-build.log (shown when it fails), so
# that only the program's output is seen; SCENARIO=file sets up the
# simulated board, ROOT=dir keeps the program's /var and /qorm and the
# board's state between runs. Both reach the recipe through its environment,
# so any name can be given, and a relative one names a path from where make
# was started (the shell's PWD, which make -C leaves as it was).
run: export LT_RUN_SCENARIO := $(SCENARIO)
run: export LT_RUN_ROOT := $(ROOT)
run: export LT_RUN_FROM := $(if $(filter /%,$(PWD)),$(PWD),$(CURDIR))
run:
	@mkdir -p $(HOST)
	@{ test -f $(HOST)/build.ninja || \
	   cmake --preset host -DLT_WERROR=$(WERROR); } \
	   > $(HOST)/run-build.log 2>&1 && \
	 cmake --build $(HOST) -j $(JOBS) --target brixcli devctl testroot_launcher \
	   >> $(HOST)/run-build.log 2>&1 || { cat $(HOST)/run-build.log; exit 1; }
	@set --; \
	 for opt in scenario root; do \
	   if [ $$opt = scenario ]; then path=$$LT_RUN_SCENARIO; else path=$$LT_RUN_ROOT; fi; \
	   case "$$path" in '') continue ;; /*) ;; *) path=$$LT_RUN_FROM/$$path ;; esac; \
	   set -- "$$@" --$$opt "$$path"; \
	 done; \
	 platform/demo/main-job.sh "$$@" $(HOST) $(ARGS); \
	 status=$$?; if [ $$status -ne 0 ]; then echo "exit status $$status"; fi

check-host: asan
	ctest --preset host-asan -j $(JOBS)

check-arm: arm
	ctest --preset arm -j $(JOBS)

check: check-host check-arm

fuzz-build: $(FUZZ)/build.ninja
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_JOBS=$(FUZZ_JOBS) \
	  cmake/run-fuzzers.sh $(FUZZ) $(FUZZ_TARGETS)

clean:
	rm -rf build
