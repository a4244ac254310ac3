# make test   installs what is missing, builds native, win64 and win32, runs every test
.PHONY: test demo build clean
test:
	scripts/test.sh

demo:
	scripts/demo.sh

build:
	scripts/setup.sh
	for p in native win64 win32; do cmake --preset $$p && cmake --build --preset $$p || exit 1; done

clean:
	rm -rf build
