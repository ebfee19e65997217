# Thin wrapper over CMake for the two everyday jobs.
#   make run    build for this machine and run a Brix line test on the simulated board
#               (ARGS="refv -x 1" runs another command line)
#   make check  build and run every test: x86-64 with ASan/UBSan, then ARM under qemu-arm
#   make arm    cross-build for the board only

JOBS   ?= $(shell nproc)
HOST   := build/host
ASAN   := build/host-asan
ARM    := build/arm
WERROR ?= OFF

.PHONY: all run check check-host check-arm host asan arm clean

all: host

$(HOST)/build.ninja:
	cmake -S . -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLT_WERROR=$(WERROR)

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLT_SANITIZE=ON -DLT_WERROR=$(WERROR)

$(ARM)/build.ninja:
	cmake -S . -B $(ARM) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLT_WERROR=$(WERROR) \
	      -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake

host: $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS)

asan: $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)

arm: $(ARM)/build.ninja
	cmake --build $(ARM) -j $(JOBS)

run: $(HOST)/build.ninja
	cmake --build $(HOST) -j $(JOBS) --target brixcli devctl
	platform/demo/main-job.sh $(HOST) $(ARGS)

check-host: asan
	ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure

check-arm: arm
	ctest --test-dir $(ARM) -j $(JOBS) --output-on-failure

check: check-host check-arm

clean:
	rm -rf build
