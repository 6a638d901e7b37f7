#!/usr/bin/env bash
# Builds the editor, writes the demo BBS directory sample/ and starts the editor in it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -B build -DBUILD_TESTING=OFF
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs
./build/make_sample_bbs sample
cd sample && exec ../build/dediziru
