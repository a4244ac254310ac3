# make test   installs what is missing, builds native, win64 and win32, runs every test
# make check  the quick tier: the native suites and the Windows entries labelled
#             "quick" (the exports, a print-only and a recording job); ctest -L quick
# make demo   the main job: two real jobs on the simulated workstation, unattended
#             (ARCH=x86 runs the x86 build's programs; default ARCH=x64)
# make dist   the release folder build/dist/zantro-<version>/ and its zip
# make faults the whole fault matrix on the simulated workstation; writes docs/fault-matrix.md
# make mutants  every planted fault of tests/mutants/ against the entries named
#             for it, in scratch copies of the tree; writes docs/mutants.md
#             (ONLY=name,name runs some)
# make soak   100 discs through the fault matrix's two jobs with random faults and a
#             person fixing them (SEED=n repeats a run, DISCS=n another size;
#             SOAK_HOST=threaded: rounds of the threaded recording host instead)
# make try HOST=app.exe  a host programmer's own program on the simulated
#             autoloader (CONFIG=name, ARCH=x86, RULES="rule|rule", ARGS="...";
#             scripts/try.sh)
.PHONY: test check demo build clean dist faults soak mutants try
ARCH ?= x64
SEED ?=
DISCS ?= 100

test:
	scripts/test.sh

check:
	scripts/check.sh

demo:
	scripts/demo.sh --arch $(ARCH)

dist:
	scripts/dist.sh

faults:
	scripts/faults.sh

mutants:
	scripts/setup.sh
	scripts/mutants.sh $(if $(ONLY),--only $(ONLY))

try:
	@test -n "$(HOST)" || { echo "make try HOST=path/to/app.exe [CONFIG=name] [ARCH=x86] [RULES=\"rule|rule\"] [ARGS=\"...\"]" >&2; exit 2; }
	scripts/try.sh $(if $(CONFIG),--config $(CONFIG)) $(if $(filter command line environment,$(origin ARCH)),--arch $(ARCH)) $(if $(RULES),--rule-list "$(RULES)") "$(HOST)" $(ARGS)

soak:
	scripts/setup.sh
	for p in native win64; do cmake --preset $$p >/dev/null && cmake --build --preset $$p || exit 1; done
	SEED=$(SEED) tests/soak/soak.sh --discs $(DISCS) $(if $(SOAK_HOST),--host $(SOAK_HOST)); rc=$$?; scripts/soak-report; exit $$rc

build:
	scripts/setup.sh
	for p in native win64 win32; do cmake --preset $$p && cmake --build --preset $$p || exit 1; done

clean:
	rm -rf build
