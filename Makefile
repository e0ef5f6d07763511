# The two commands a user needs: `make run` and `make test`. Both install
# whatever Debian packages are missing, then configure and build.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps configure build run test bench install deb clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/isofountain

# Tests need an X display for OpenGL and FLTK; a virtual one is started when
# none is set.
test: build
	@if [ -n "$$DISPLAY" ]; then \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); \
	else \
	  $(XVFB) ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); \
	fi

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Builds the Debian package into $(BUILD_DIR)/.
deb: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
