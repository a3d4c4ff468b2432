#!/usr/bin/env bash
# Checks that every folder includes only what its layer may: the programs put a
# machine together with the driver; the driver, the effects and the assets
# reach the computer through platform/machine.h alone; the machines know the
# seam, the PC models and the kit, never what runs on them; the kit is a
# library of its own. Prints every include that breaks the rule and exits 1
# when there is one. ROOT (default: the repository) is the tree to check.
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

# What each folder may include; a file follows the longest folder its path
# starts with. "folder/" is any file in it, a bare name one file; for <...>:
# <std> any standard header, <pure> the standard ones that do not reach the
# computer, <any> anything the system has, <name.h> that header. A quoted
# name without a folder is a file beside the one that includes it.
seam="platform/machine.h kit/settings.h"
declare -A rules=(
  [kit]="kit/ <std>"
  [assets]="assets/ $seam <pure>"
  [effects]="effects/ assets/ $seam <pure>"
  [driver]="driver/ effects/ assets/ $seam <pure>"
  # The seam and what all machines share: no machine, nothing of the computer.
  [platform]="platform/machine.h platform/exit.h kit/settings.h <pure>"
  [platform/pc]="platform/pc/ $seam <pure>"
  [platform/png]="platform/png/ platform/machine.h <std> <png.h>"
  # Outputs written safely, names made safe to print: files, nothing else.
  [platform/files]="platform/files/ <std> <fcntl.h> <sys/stat.h> <unistd.h>"
  # Each machine: its own folder, the shared parts, the kit; no other machine.
  [platform/headless]="platform/headless/ platform/pc/ platform/png/ platform/files/ platform/exit.h $seam kit/ <std>"
  [platform/native]="platform/native/ platform/pc/ platform/png/ platform/files/ platform/exit.h $seam kit/ <any>"
  [platform/web]="platform/web/ platform/pc/ platform/exit.h $seam kit/ <std>
    <emscripten.h> <emscripten/html5.h>"
  # The entry points: a machine, the driver, a tool's commands.
  [programs]="driver/driver.h platform/ tools/capture/ version.h <std> <malloc.h>
    <emscripten.h>"
  # The page's program also tells the page where the screens put their lines.
  [programs/web]="programs/web/ driver/driver.h platform/ assets/screens.h assets/art.h <std>
    <emscripten.h>"
  # The tools build on everything below the programs; the fuzzing seeds and
  # the benchmark make their modules with the tests' MOD writer.
  [tools]="tools/ driver/ effects/ assets/ platform/ kit/ version.h <any>"
  [tools/fuzz]="tools/ driver/ effects/ assets/ platform/ kit/ tests/support/ version.h <any>"
  [tests]="tests/ tools/ driver/ effects/ assets/ platform/ kit/ version.h <any>"
)
folders="kit assets effects driver platform programs tools tests"

# Single files with a reason to include more.
declare -A file_allowed=(
  # SIMD for the mixer's fast paths.
  [kit/mixer.cpp]="<immintrin.h>"
  # The kit's one file reader.
  [kit/file_reader.cpp]="<fcntl.h> <sys/stat.h> <unistd.h>"
  # The tap targets are checked against the screens natively.
  [tests/web/parts_test.cpp]="programs/web/hit_boxes.h"
)

rule_of() {  # file: the key of the longest folder the file is in
  local dir=${1%/*}
  until [[ -n ${rules[$dir]+set} || $dir != */* ]]; do dir=${dir%/*}; done
  echo "$dir"
}

allowed() {  # rule-key file include-with-brackets
  local key=$1 file=$2 inc=$3 name entry
  local list="${rules[$key]} ${file_allowed[$file]:-}"
  if [[ $inc == \<*\> ]]; then
    name=${inc:1:-1}
    for entry in $list; do
      case $entry in
        "<any>") return 0 ;;
        "<std>") [[ $std_headers == *" $name "* ]] && return 0 ;;
        "<pure>") [[ $std_headers == *" $name "* && $std_reaching != *" $name "* ]] && return 0 ;;
        "$inc") return 0 ;;
      esac
    done
    return 1
  fi
  name=${inc:1:-1}
  [[ $name == */../* || $name == ../* ]] && return 1
  [[ $name != */* ]] && return 0  # beside the file
  for entry in $list; do
    [[ $entry == \<* ]] && continue
    if [[ $entry == */ ]]; then
      [[ $name == "$entry"* ]] && return 0
    elif [[ $name == "$entry" ]]; then
      return 0
    fi
  done
  return 1
}

bad=0
checked=0
for folder in $folders; do
  [ -d "$root/$folder" ] || continue
  while IFS= read -r -d '' path; do
    file=${path#"$root"/}
    key=$(rule_of "$file")
    checked=$((checked + 1))
    while IFS= read -r hit; do
      line=${hit%%:*}
      inc=${hit#*:}
      [[ $inc =~ include[[:space:]]*([<\"][^>\"]*[>\"]) ]] && inc=${BASH_REMATCH[1]}
      if ! allowed "$key" "$file" "$inc"; then
        echo "$file:$line: #include $inc is not allowed in $key/" >&2
        bad=$((bad + 1))
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$path" || true)
  done < <(find "$root/$folder" \( -name 'build*' -o -name node_modules \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0)
done

if [ "$bad" -ne 0 ]; then
  echo "check-includes: $bad include(s) break the layering (see tools/check-includes.sh)" >&2
  exit 1
fi
echo "check-includes: $checked files in $folders include only what they may"
