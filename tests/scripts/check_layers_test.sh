#!/usr/bin/env bash
# The layering check passes on a clean tree and names the file and line of each planted break.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{core,platform/linux,places,storage,bridge,shell}

cat > "$tree/core/env.cpp" <<'CPP'
#include <unistd.h>
#include <cstdlib>
const char* home() { return std::getenv("HOME"); }
CPP
cat > "$tree/platform/linux/files.cpp" <<'CPP'
#include <sys/stat.h>
#include "platform/files.hpp"
CPP
cat > "$tree/platform/files.hpp" <<'CPP'
#pragma once
#include "core/result.hpp"
CPP
cat > "$tree/storage/delete.cpp" <<'CPP'
#include "places/places.hpp"
#include "platform/files.hpp"
// getenv("HOME") is only named in a comment here
/* #include <unistd.h> in a block comment
   is not an include */
CPP
cat > "$tree/shell/run.cpp" <<'CPP'
#include "bridge/dispatcher.hpp"
#include "core/result.hpp"
CPP
"$check" "$tree" > "$tree/out" || { echo "clean tree refused:"; cat "$tree/out"; exit 1; }

# Each planted break: a file, its text, and the line the check must print.
plant() {
    local file="$1" text="$2" expected="$3"
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$text" > "$tree/$file"
    if "$check" "$tree" > "$tree/out"; then
        echo "not caught: $file"; exit 1
    fi
    grep -qF "$expected" "$tree/out" || { echo "expected '$expected', got:"; cat "$tree/out"; exit 1; }
    rm "$tree/$file"
}
plant storage/env_read.cpp $'#include <string>\nauto h = getenv("HOME");' 'src/storage/env_read.cpp:2: environment read'
plant storage/env_header.cpp $'#include "core/env.hpp"' 'src/storage/env_header.cpp:1: environment read'
plant places/os.cpp $'\n#include <sys/stat.h>' 'src/places/os.cpp:2: OS header <sys/stat.h>'
plant platform/iface.hpp $'#include <glib.h>' 'src/platform/iface.hpp:1: OS header <glib.h>'
plant bridge/up.cpp $'#include "shell/config.hpp"' 'src/bridge/up.cpp:1: bridge/ (floor 4) includes "shell/config.hpp"'
plant platform/up.hpp $'#include "places/places.hpp"' 'src/platform/up.hpp:1: platform/ (floor 1) includes'
plant storage/backend.cpp $'#include "platform/linux/files.hpp"' "src/storage/backend.cpp:1: \"platform/linux/files.hpp\" is the Linux backend's own header"
plant widgets/new.cpp $'int x;' 'folder widgets/ stands on no floor'
echo "check-layers: clean tree passes, every planted break caught"
