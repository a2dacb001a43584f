#!/usr/bin/env bash
# Checks the floors of the source tree by what each file includes:
#   - src/data and every src/*/core never include a Widgets, PrintSupport or
#     Charts header (they build into the library without widgets);
#   - nothing outside src/app includes from src/app (the app only assembles);
#   - src/data includes nothing above it; src/common nothing from a subsystem;
#   - a core folder never includes from a gui folder;
#   - outside src/data, no file includes the engine's header or writes a
#     construct of one engine into a statement (src/data/SqlDialect gives
#     them in engine-neutral form).
# Prints each offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

qt_include=$(pkg-config --variable=includedir Qt6Core 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
[ -d "$qt_include/QtWidgets" ] || qt_include=/usr/include/x86_64-linux-gnu/qt6

# Every header name the three widget-side modules install.
widget_headers=$(mktemp)
trap 'rm -f "$widget_headers"' EXIT
for m in QtWidgets QtPrintSupport QtCharts; do
    [ -d "$qt_include/$m" ] && ls "$qt_include/$m"
    echo "$m"
done | sort -u > "$widget_headers"

fail=0
report() { echo "layer check: $1"; fail=1; }

core_files=$(find src/data src/*/core -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)
for f in $core_files; do
    while IFS= read -r line; do
        hdr=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/' <<<"$line")
        first=${hdr%%/*}
        base=${hdr##*/}
        base=${base%.h}
        if grep -qx -- "$first" "$widget_headers" && [ "$first" != "$hdr" ]; then
            report "$f includes <$hdr> (a widget-side module)"
        elif grep -qx -- "$base" "$widget_headers" && ! [ -e "$qt_include/QtCore/$base" ] && ! [ -e "$qt_include/QtGui/$base" ] && ! [ -e "$qt_include/QtNetwork/$base" ]; then
            report "$f includes <$hdr> (a widget-side header)"
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$f" || true)
    if grep -nE '#[[:space:]]*include[[:space:]]*"[a-z]+/gui/' "$f" >/dev/null; then
        report "$f (a rules file) includes a window file: $(grep -hE '#[[:space:]]*include[[:space:]]*"[a-z]+/gui/' "$f" | head -1)"
    fi
done

for f in $(find src -name '*.h' -o -name '*.cpp' | grep -v '^src/app/' | sort); do
    if grep -qE '#[[:space:]]*include[[:space:]]*"app/' "$f"; then
        report "$f includes from src/app: $(grep -hE '#[[:space:]]*include[[:space:]]*"app/' "$f" | head -1)"
    fi
done
for f in $(find src/data -name '*.h' -o -name '*.cpp' | sort); do
    if grep -qE '#[[:space:]]*include[[:space:]]*"[a-z]+/' "$f" && grep -E '#[[:space:]]*include[[:space:]]*"[a-z]+/' "$f" | grep -vqE '"data/'; then
        report "$f (data layer) includes a floor above it: $(grep -hE '#[[:space:]]*include[[:space:]]*"[a-z]+/' "$f" | grep -vE '"data/' | head -1)"
    fi
done
for f in $(find src/common -name '*.h' -o -name '*.cpp' 2>/dev/null | sort); do
    if grep -E '#[[:space:]]*include[[:space:]]*"[a-z]+/' "$f" | grep -vqE '"(data|common)/'; then
        report "$f (shared floor) includes a subsystem: $(grep -hE '#[[:space:]]*include[[:space:]]*"[a-z]+/' "$f" | grep -vE '"(data|common)/' | head -1)"
    fi
done

engine_words='\browid\b|\bGLOB\b|COLLATE[[:space:]]+NOCASE|INDEXED[[:space:]]+BY|unicode_fold|unicode_like|quick_search_hit|count_nonzero_each|sqlite_master|sqlite3|libpq|PGconn|PGresult|INSERT[[:space:]]+OR[[:space:]]+(REPLACE|IGNORE)|[[:space:]]IS[[:space:]]+:|\bpg_locks\b|\bpg_(try_)?advisory'
for f in $(find src -name '*.h' -o -name '*.cpp' | grep -v '^src/data/' | sort); do
    if grep -qE "$engine_words" "$f"; then
        report "$f names an engine-specific construct: $(grep -nE "$engine_words" "$f" | head -1)"
    fi
done

if [ "$fail" -ne 0 ]; then
    echo "layer check: FAILED"
    exit 1
fi
echo "layer check: ok"
