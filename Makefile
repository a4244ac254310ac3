# make test   installs what is missing, builds native, win64 and win32, runs every test
# make demo   the main job: two real jobs on the simulated workstation, unattended
#             (ARCH=x86 runs the x86 build's programs; default ARCH=x64)
# make dist   the release folder build/dist/zantro-<version>/ and its zip
# make faults the whole fault matrix on the simulated workstation; writes docs/fault-matrix.md
.PHONY: test demo build clean dist faults
ARCH ?= x64

test:
	scripts/test.sh

demo:
	scripts/demo.sh --arch $(ARCH)

dist:
	scripts/dist.sh

faults:
	scripts/faults.sh

build:
	scripts/setup.sh
	for p in native win64 win32; do cmake --preset $$p && cmake --build --preset $$p || exit 1; done

clean:
	rm -rf build
