#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not as the
# project's .clang-format would write it.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=${CLANG_FORMAT:-clang-format}
unformatted=()
while IFS= read -r -d '' file; do
  "$formatter" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(find . -path ./build -prune -o -path ./.git -prune -o \
           \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted (run $formatter -i on them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "every source file is formatted"
