#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into build/fuzz, then fuzzes each for
# FUZZ_SECONDS (600 by default), one after the other, starting from its seed
# corpus. New inputs are kept in build/fuzz/corpus/<target>; crash inputs in
# build/fuzz/findings/<target>. Arguments name the targets to run (default:
# all). Prints the executions of each target at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}

./scripts/setup.sh
# Debian 12's clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-14-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "tavlik fuzz: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Every library of the project carries coverage and the sanitizers; only the
# targets link the fuzzer's main. Clang 14 cannot emit coroutines with both
# coverage and the indirect-call check ("Cannot represent a difference across
# sections"), so that one check is left out.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined"
flags+=" -fno-omit-frame-pointer -g"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTAVLIK_FUZZ=ON -DTAVLIK_BUILD_GUI=OFF -DTAVLIK_BUILD_BENCH=OFF >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(cd tests/fuzz/corpus && ls -1)
fi
cmake --build build/fuzz --target "${targets[@]}"

summary=()
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  log=build/fuzz/$target.log
  echo "tavlik fuzz: $target for $seconds s" >&2
  status=0
  (cd build/fuzz && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "./tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="findings/$target/" "corpus/$target" "../../tests/fuzz/corpus/$target") \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  outcome=ok
  if ((status != 0)); then outcome="FAILED (see $log and $findings)"; fi
  summary+=("$(printf '%-22s %12s executions %8s exec/s  %s' "$target" "${runs:-?}" "${rate:-?}" "$outcome")")
done

printf '%s\n' "${summary[@]}"
for line in "${summary[@]}"; do
  if [[ $line == *FAILED* ]]; then exit 1; fi
done
