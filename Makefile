# The runtime contract: build, test, run, run-reset, isql, psql, fuzz. Every target installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_COMMON := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

.PHONY: deps build test run run-reset isql psql fuzz format

deps:
	@scripts/install-deps.sh

# Release build, warnings are errors; the benchmarks use it.
build: deps
	cmake -S . -B build $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF
	cmake --build build -j $(JOBS)

# The sanitizer build runs every test once: unit, integration (embedded Firebird and a private server), e2e.
test: build
	cmake -S . -B build-asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON -DQUORVANE_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	scripts/test.sh build-asan

# ENGINE=fb (default): embedded Firebird files; ENGINE=pg: a private PostgreSQL server in run/postgres.
ENGINE ?= fb
run: build
	ENGINE=$(ENGINE) scripts/run.sh

# The private PostgreSQL server of ENGINE=pg may keep its files outside run/ (see scripts/postgres-server.sh).
run-reset:
	scripts/postgres-server.sh stop run/postgres
	rm -rf run

DB ?= agendamento
isql: deps
	scripts/isql.sh $(DB)

psql: deps
	scripts/psql.sh $(DB)

fuzz: deps
	scripts/fuzz.sh

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp')
