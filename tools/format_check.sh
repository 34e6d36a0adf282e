#!/usr/bin/env bash
# Checks that the C++ files of src/, tests/, bench/ and fuzz/ are formatted as .clang-format
# says, with major version 14 of clang-format: other versions lay some constructs out otherwise,
# so one named version keeps the check stable. Aligned tables stand between
# "// clang-format off" and "// clang-format on".
#   tools/format_check.sh         list the files that differ; status 1 if any
#   tools/format_check.sh --fix   format them in place
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
  echo "format check: $format is missing (the check needs exactly major version 14)" >&2
  echo "install it with: apt-get install -y clang-format-14 (or ./run test as root)" >&2
  exit 1
fi
mapfile -t files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format check: ${#bad[@]} file(s) differ from .clang-format ($format):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "run tools/format_check.sh --fix" >&2
  exit 1
fi
echo "format check: ${#files[@]} files formatted as .clang-format says ($format)"
