# The two commands for a fresh machine are `make run` and `make test`; both install what is missing.
BUILD ?= build
NPM_FLAGS := --no-audit --no-fund --loglevel=error

.PHONY: all deps ui build run test bench package clean

all: build

deps:
	@scripts/bootstrap

# npm ci only when the lock file changed since the last install.
ui/node_modules/.installed: ui/package-lock.json
	cd ui && npm ci $(NPM_FLAGS)
	@touch $@

# The page is rebuilt only when one of its inputs is newer than the last build.
UI_INPUTS := $(shell find ui/src ui/public -type f 2>/dev/null) ui/index.html ui/package.json ui/vite.config.ts ui/tsconfig.json

ui/dist/index.html: ui/node_modules/.installed $(UI_INPUTS)
	cd ui && npm run --silent build
	@touch $@

ui: deps
	@$(MAKE) --no-print-directory ui/dist/index.html

build: deps ui
	@cmake -S . -B $(BUILD) -G Ninja -Wno-dev >/dev/null
	@ninja -C $(BUILD)

run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then exec $(BUILD)/pocavel; else exec $(BUILD)/pocavel --browser; fi

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout 900 -j2

bench: build
	@scripts/run-benchmarks $(BUILD)

# A Debian package of the program in $(BUILD) (install it with `sudo apt install ./$(BUILD)/pocavel_*.deb`).
package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) ui/dist
