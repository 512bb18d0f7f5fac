# Shorthands for ./build.sh, which installs what is missing first.
.PHONY: run test bench clean
run:
	@./build.sh run
test:
	@./build.sh test
bench:
	@./build.sh bench
clean:
	rm -rf build
