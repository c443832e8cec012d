#!/usr/bin/env bash
# A long run of the randomised two-device sync test against an in-process
# sync service: SEEDS seeds (default 50) of STEPS steps (default 3000).
# Build first (./scripts/build.sh or ./scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=${SEEDS:-50}
steps=${STEPS:-3000}
TAVLIK_SYNC_SEEDS=$(seq -s, 1 "$seeds") TAVLIK_SYNC_STEPS=$steps QT_QPA_PLATFORM=offscreen \
  build/main/tests/core/tst_sync_random -maxwarnings 0 2>&1 | grep -E "QINFO|FAIL|QWARN|Totals|lost|disagree"
