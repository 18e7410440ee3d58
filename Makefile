# The two commands of the README. Both install what they need first.
.PHONY: test run deps

deps:
	@tools/install-deps.sh

test: deps
	@tools/run-tests.sh

run:
	@tools/run-overlay.sh
