# `make run`: set up, build and start the shell against the local stand-in service.
# `make test`: set up, build and run every test.
JOBS      ?= $(shell nproc)
BUILD     ?= build/test
TEST_PORT ?= 47443
SETTINGS  := -DPLENVAK_DOMAIN=plenvak.localhost \
             -DPLENVAK_WEB_HOST=app.plenvak.localhost \
             -DPLENVAK_PORT=$(TEST_PORT) \
             -DPLENVAK_TEST_CERT=$(CURDIR)/$(BUILD)/service/cert.pem \
             -DPLENVAK_TESTS=ON

.PHONY: deps configure build test run clean

deps:
	./tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(SETTINGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	./tools/run-local.sh $(BUILD)

clean:
	rm -rf build
