# Vorlesk: `make demo` and `make test` on a fresh Debian 12 machine.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
WIN_BUILD ?= build-win
# The ready Qt 5 + QtWebKit for Windows and its CMake toolchain file.
WINDOWS_SHARED ?= ../shared/windows
JOBS ?= $(shell nproc)
ROLE ?= student

APT_PACKAGES = cmake make g++ pkg-config \
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5webkit5-dev libqt5svg5-dev libqt5sql5-sqlite \
  qttranslations5-l10n openbox xdotool x11-utils \
  zlib1g-dev xvfb xauth xfonts-base fonts-noto-core python3 python3-fonttools poppler-utils \
  libmicrohttpd-dev libsqlite3-dev libsodium-dev libpq-dev postgresql \
  nginx openssl libssl-dev dpkg-dev locales \
  clang-14 libclang-rt-14-dev lld-14 clang-format-14 \
  xfwm4 xfconf dbus-daemon x11-xkb-utils \
  icewm i3-wm wmctrl libfaketime faketime libxcb1-dev \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 nsis zip \
  chromium chromium-driver python3-selenium libxlsxwriter-dev python3-openpyxl \
  sqlite3 sudo curl iproute2

# The suite runs once under this locale (Arabic-Indic digits in Qt's dates),
# the sanitizer suite under the machine's own.
TEST_LOCALE = ar_EG.UTF-8

.PHONY: deps build test demo bench attack asan fuzz pictures clean windows

# Installs what is missing (apt-get update once first); as root or through sudo.
deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ "$$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q && \
	  $$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $$missing || exit 1; \
	fi; \
	if ! locale -a 2>/dev/null | grep -qix '$(subst UTF-8,utf8,$(TEST_LOCALE))'; then \
	  echo "Generating the locale $(TEST_LOCALE)"; \
	  grep -q '^$(TEST_LOCALE) UTF-8' /etc/locale.gen 2>/dev/null || echo '$(TEST_LOCALE) UTF-8' | $$SUDO tee -a /etc/locale.gen >/dev/null; \
	  $$SUDO locale-gen; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLESK_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

# The suite (under an Arabic locale), then the suite again under the
# sanitizers (under the machine's locale), then every fuzz target.
test: build
	cd $(BUILD) && LC_ALL=$(TEST_LOCALE) LANG=$(TEST_LOCALE) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 300
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory fuzz

# The whole suite once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Every report goes to a file as well, so that one from a child process
# (the client or server a test starts) fails the run even when the test
# itself does not notice. Leak checking is off: QtWebKit and fontconfig keep
# their caches to the end of the process.
SANITIZER_REPORTS = $(abspath $(ASAN_BUILD))/sanitizer-reports
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVORLESK_SANITIZE=ON -DVORLESK_WERROR=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p $(SANITIZER_REPORTS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:log_path=$(SANITIZER_REPORTS)/asan \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan \
	  ctest --output-on-failure -j$(JOBS) --timeout 600; status=$$?; \
	if [ -n "$$(ls -A $(SANITIZER_REPORTS))" ]; then \
	  echo "Sanitizer reports:"; cat $(SANITIZER_REPORTS)/*; exit 1; \
	fi; exit $$status

# Every libFuzzer target for FUZZ_SECONDS over its corpus, JOBS at a time.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug -DVORLESK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) --target fuzz_all -j$(JOBS)
	bash tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# The display first; then only what the demo runs: the client, the server and
# its admin tool. The demo gets make's pid, so that SIGINT to make alone stops it.
demo:
	@bash tools/demo/run-demo.sh --check-display
	@$(MAKE) --no-print-directory deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@env -u MAKELEVEL cmake --build $(BUILD) -j$(JOBS) --target vorlesk vorlesk-server vorlesk-admin
	@ROLE=$(ROLE) VORLESK_DEMO_MAKE=$$PPID exec bash tools/demo/run-demo.sh $(BUILD)

# The client for 64-bit Windows, cross-built with MinGW-w64 against the ready
# Qt of $(WINDOWS_SHARED): $(WIN_BUILD)/app/vorlesk-setup-VERSION.exe (a
# per-user installer) and $(WIN_BUILD)/app/vorlesk-VERSION-windows.zip.
windows: deps
	bash tools/windows/build.sh . $(WIN_BUILD) $(WINDOWS_SHARED) $(JOBS)

# Every benchmark runs; the target fails at the end if a figure missed its floor.
bench: build
	@status=0; for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b" || status=1; done; exit $$status

# The server (and nginx in front of it) under each known attack, on loopback,
# with 200 students' sends measured beside it; not part of make test.
# ATTACK_SERVER_CPUS / ATTACK_CLIENT_CPUS / ATTACK_PROBE_CPUS pin the sides.
attack: build
	/usr/bin/python3 tools/attack/run_attack.py --build $(BUILD)

# Makes the fonts and pictures of resources/ again (they are committed).
pictures: deps
	/usr/bin/python3 tools/fonts/make_fonts.py resources/font
	cmake -S tools/drawpictures -B $(BUILD)/drawpictures && cmake --build $(BUILD)/drawpictures
	QT_QPA_PLATFORM=offscreen $(BUILD)/drawpictures/drawpictures resources/

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
