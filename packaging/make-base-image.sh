#!/usr/bin/env bash
# Makes the Containerfile's base image from Debian's own packages where no registry of images can
# be reached: a minimal Debian 12 tree made by debootstrap, trimmed as Debian's slim images are
# (no manuals, documentation or translations installed after it, copyright files kept), imported
# into podman under the name the Containerfile is then given.
#
#   packaging/make-base-image.sh [NAME [TREE]]     (default: localhost/debian:bookworm-slim)
#
# TREE is a tree that debootstrap --variant=minbase made earlier, copied instead of made anew.
# Needs root, debootstrap and podman; a mirror of Debian reachable as in /etc/apt/sources.list.
set -euo pipefail
name=${1:-localhost/debian:bookworm-slim}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
if [[ -n ${2:-} ]]; then
  cp -a "$2/." "$tree"
else
  nice debootstrap --variant=minbase bookworm "$tree" "$mirror" >/dev/null
fi
cat >"$tree/etc/dpkg/dpkg.cfg.d/slim" <<'EXCLUDES'
path-exclude /usr/share/doc/*
path-include /usr/share/doc/*/copyright
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/locale/*
path-include /usr/share/locale/locale.alias
EXCLUDES
rm -rf "$tree"/var/cache/apt/archives/*.deb "$tree"/var/lib/apt/lists/*
# An imported tree has no environment: PATH is the one Debian's images set.
tar -C "$tree" --numeric-owner -c . | podman import --change 'CMD ["bash"]' \
  --change 'ENV PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin' - "$name"
