# The two commands of the README, and the builds behind them.
#   make demo   installs, builds, creates the demo database and writes the demo report to a PDF
#   make test   installs, builds and runs every test (PostgreSQL included)
#   make test-asan / test-tsan   the same under AddressSanitizer / ThreadSanitizer (CI runs both)
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Left out of the sanitizer runs: tests of how a shutdown's stages follow one another in time (a
# batch's request still being parsed when the grace time ends, at several times the normal cost
# under a sanitizer, is a stuck request there). The normal run keeps them.
SANITIZER_TIMED ?= ShutdownTest\.SigtermLetsTheBatchInFlight|ReadRunShutdownTest\.ABatchStillReading

.PHONY: deps build test test-asan test-tsan demo clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	bash scripts/run-tests.sh $(BUILD)

test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_BENCH=OFF
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	bash scripts/run-tests.sh $(BUILD_ASAN) -E '$(SANITIZER_TIMED)'

# ThreadSanitizer over the tests that run threads (ctest label "threads": server, data, perf);
# only what they need is built. Their qnmrprce-server and quorix-host children are this build's.
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE_THREAD=ON -DQX_BENCH=OFF
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target server_tests data_tests shared_opener_tests perf_tests
	bash scripts/run-tests.sh $(BUILD_TSAN) -L threads -E '$(SANITIZER_TIMED)'

demo: build
	bash scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN)
