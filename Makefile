# The two everyday commands: `make demo` and `make test`; `make check` is `make test` without
# the kill tests, for the loop while changing code. Everything builds in build/.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test check demo install deb asan-test fuzz format format-check clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# A test that needs a tool which is not installed skips; the last line names the tools.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit Testing/results.xml; status=$$?; \
	  $(CURDIR)/tests/skipped_tools.sh . ; exit $$status

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE kill --output-junit Testing/results.xml; status=$$?; \
	  $(CURDIR)/tests/skipped_tools.sh . ; exit $$status

demo: build
	demo/run-demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# netbaler_<version>_<arch>.deb, built with dpkg-buildpackage from a copy of the tree.
deb:
	tools/make-deb.sh

asan-test:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DNETBALER_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit Testing/results.xml; status=$$?; \
	  $(CURDIR)/tests/skipped_tools.sh . ; exit $$status

# The control-file fuzz target under libFuzzer (clang), for FUZZ_SECONDS; the corpus it
# finds stays in $(FUZZ_BUILD)/corpus.
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DNETBALER_SANITIZE=ON -DNETBALER_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target control_file_fuzzer
	mkdir -p $(FUZZ_BUILD)/corpus
	NETBALER_FUZZ_SEEDS=$(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/control_file_fuzzer \
	  -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus

format:
	clang-format -i $$(git ls-files '*.cc' '*.h' '*.c')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cc' '*.h' '*.c')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) build-deb
