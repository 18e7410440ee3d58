# The commands of the README. Each installs what it needs first.
.PHONY: test run release bench deps

deps:
	@tools/install-deps.sh

test: deps
	@tools/run-tests.sh

run:
	@tools/run-overlay.sh

# A release needs none of the page checks' npm packages.
release:
	@tools/install-deps.sh --release
	@tools/make-release.sh

# Not part of test: figures beside floors measured in the same run.
bench: deps
	@tools/run-bench.sh
