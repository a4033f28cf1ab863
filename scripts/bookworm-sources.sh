# Sourced by the scripts that fetch Debian source packages with apt-get source, which needs the
# source index of bookworm: Debian's images leave it out.

# True when apt knows the source package $1 at version $2. grep reads all of apt-cache's
# output: with -q it would stop early and, under pipefail, the closed pipe would count as a miss.
has_source_version() {
    apt-cache showsrc "$1" 2>/dev/null | grep -x "Version: $2" >/dev/null
}

# Adds bookworm's source index to apt's lists; apt-get update is the caller's to run.
add_bookworm_sources() {
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" tee /etc/apt/sources.list.d/vellory-bookworm-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
}
