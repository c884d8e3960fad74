#!/usr/bin/env bash
# Checks the vector kernel files (those named for their instructions, e.g.
# MatchSearchAvx2.cpp) in the given static libraries: each defines its
# kernels, in a namespace "kernels", and nothing else that the linker could
# pick for another file; an inline function or template compiled there for
# wider instructions could otherwise become the copy that portable callers
# run. Only C++ names count: the sanitizers' and coverage hooks that the
# compiler adds to every file are not ours, nor the type descriptions of
# function types (_ZTIF.../_ZTSF...) that UndefinedBehaviorSanitizer emits
# for its call checks, which are data and hold no code. On x86-64 every library given must
# hold at least one kernel.
# Usage: check-kernel-symbols.sh LIBRARY.a...
set -euo pipefail
status=0
for lib in "$@"; do
  kernels=0
  while read -r member type name; do
    if [[ $type == T && $name == *7kernels* ]]; then
      kernels=$((kernels + 1))
    elif [[ $name == _ZTIF* || $name == _ZTSF* ]]; then
      continue
    elif [[ $name == _Z* && $type =~ ^[A-Zuvw]$ ]]; then
      echo "$lib: $member defines $(c++filt "$name") ($type), which another file may link to" >&2
      status=1
    fi
  done < <(nm -A --defined-only "$lib" |
           sed -nE 's/^[^:]*:([A-Za-z0-9]+(Sse2|Ssse3|Avx2|Avx512)\.cpp\.o):[0-9a-f]* (.) (.*)$/\1 \3 \4/p')
  if [[ $(uname -m) == x86_64 && $kernels -eq 0 ]]; then
    echo "$lib: no vector kernels found" >&2
    status=1
  fi
  echo "$lib: $kernels kernels"
done
exit $status
