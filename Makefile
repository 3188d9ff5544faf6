# Vorlesk: `make demo` and `make test` on a fresh Debian 12 machine.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
ROLE ?= student

APT_PACKAGES = cmake make g++ pkg-config \
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5webkit5-dev libqt5svg5-dev libqt5sql5-sqlite \
  zlib1g-dev xvfb xauth xfonts-base fonts-noto-core python3 python3-fonttools poppler-utils \
  libmicrohttpd-dev libsqlite3-dev libsodium-dev libpq-dev postgresql \
  nginx openssl dpkg-dev

.PHONY: deps build test demo bench asan pictures clean

# Installs what is missing (apt-get update once first); as root or through sudo.
deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	  $$SUDO apt-get update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 300

# The whole suite once under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORLESK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j$(JOBS) --timeout 600

demo: build
	@ROLE=$(ROLE) bash tools/demo/run-demo.sh $(BUILD)

# Every benchmark runs; the target fails at the end if a figure missed its floor.
bench: build
	@status=0; for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || status=1; done; exit $$status

# Makes the fonts and pictures of resources/ again (they are committed).
pictures: deps
	/usr/bin/python3 tools/fonts/make_fonts.py resources/font
	cmake -S tools/drawpictures -B $(BUILD)/drawpictures && cmake --build $(BUILD)/drawpictures
	QT_QPA_PLATFORM=offscreen $(BUILD)/drawpictures/drawpictures resources/

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
