#!/usr/bin/env bash
# Checks that driver/, effects/, assets/ and kit/ include only what they may:
# the program reaches the computer through platform/machine.h alone, and the
# kit is a library of its own. Prints every include that breaks the rule and
# exits 1 when there is one. ROOT (default: the repository) is the tree to check.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The C++20 standard library, by name: no C library ".h" headers, nothing of
# the operating system, SDL or the browser.
std_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv
  cfloat charconv chrono cinttypes climits clocale cmath compare complex concepts
  condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio
  cstdlib cstring ctime cuchar cwchar cwctype deque exception execution
  filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
  span sstream stack stdexcept stop_token streambuf string string_view
  syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version "
# Standard headers that reach the computer (files, terminal, clock, threads,
# signals): the driver, effects and assets go through the machine instead.
std_reaching=" chrono clocale csetjmp csignal cstdio ctime filesystem fstream future
  iostream istream locale ostream syncstream thread "
std_headers=" $(echo $std_headers) " std_reaching=" $(echo $std_reaching) "  # one space between names
# Own-project headers each folder may use ("folder/" means any file in it).
seam="platform/machine.h kit/settings.h"
declare -A project_allowed=(
  [driver]="driver/ effects/ assets/ $seam"
  [effects]="effects/ assets/ $seam"
  [assets]="assets/ $seam"
  [kit]="kit/"
)
# Single files with a reason to include more.
declare -A file_allowed=(
  # SIMD for the mixer's fast paths.
  [kit/mixer.cpp]="<immintrin.h>"
  # The kit's one file reader.
  [kit/file_reader.cpp]="<fcntl.h> <sys/stat.h> <unistd.h>"
  # The native program's entry point (not part of md_driver) picks the machine
  # and talks to the command line; <any-std>: any standard header.
  [driver/main.cpp]="\"platform/native/ \"version.h\" <any-std>"
)

allowed() {  # folder file include-with-brackets
  local folder=$1 file=$2 inc=$3 name entry
  for entry in ${file_allowed[$file]:-}; do
    if [[ $entry == \"*/ ]]; then
      [[ $inc == "${entry}"* ]] && return 0
    elif [[ $inc == "$entry" ]]; then
      return 0
    fi
  done
  if [[ $inc == \<*\> ]]; then
    name=${inc:1:-1}
    [[ $std_headers == *" $name "* ]] || return 1
    [[ $folder == kit || " ${file_allowed[$file]:-} " == *" <any-std> "* ]] && return 0
    [[ $std_reaching == *" $name "* ]] && return 1
    return 0
  fi
  name=${inc:1:-1}
  for entry in ${project_allowed[$folder]}; do
    if [[ $entry == */ ]]; then
      [[ $name == "$entry"* && $name != */../* ]] && return 0
    elif [[ $name == "$entry" ]]; then
      return 0
    fi
  done
  return 1
}

bad=0
checked=0
for folder in driver effects assets kit; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' path; do
    file=${path#"$root"/}
    checked=$((checked + 1))
    while IFS= read -r hit; do
      line=${hit%%:*}
      inc=${hit#*:}
      [[ $inc =~ include[[:space:]]*([<\"][^>\"]*[>\"]) ]] && inc=${BASH_REMATCH[1]}
      if ! allowed "$folder" "$file" "$inc"; then
        echo "$file:$line: #include $inc is not allowed in $folder/" >&2
        bad=$((bad + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$path" || true)
  done < <(find "$root/$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0)
done

if [ "$bad" -ne 0 ]; then
  echo "check-includes: $bad include(s) break the layering (see tools/check-includes.sh)" >&2
  exit 1
fi
echo "check-includes: $checked files in driver/ effects/ assets/ kit/ include only what they may"
