#!/usr/bin/env bash
# The newcomer: a minimal Debian 12 root, a clone of the checkout in it, and
# README.md's code blocks run there line by line as written, nothing else
# installed by hand. Any failed or skipped test, any failing line, fails it.
# The root as debootstrap made it is kept in a cache and unpacked afresh for
# each run, and so are the downloaded packages; what the README installs is
# installed each time.
# Usage: newcomer.sh [CACHE_DIR]   (default /var/cache/init_bicluster-newcomer)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
cache=${1:-/var/cache/init_bicluster-newcomer}
mkdir -p "$cache/archives"

# The machine's own Debian mirror, as its apt is set up.
mirror=$(grep -hoE 'https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list \
  /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1 |
  tr -d ' ' || true)
if [ ! -s "$cache/bookworm-minbase.tar" ]; then
  fresh=$(mktemp -d)
  debootstrap --variant=minbase bookworm "$fresh/root" "${mirror:-}" >/dev/null
  tar -C "$fresh/root" -cf "$cache/bookworm-minbase.tar.part" .
  mv "$cache/bookworm-minbase.tar.part" "$cache/bookworm-minbase.tar"
  rm -rf "$fresh"
fi

work=$(mktemp -d /var/tmp/newcomer.XXXXXX)
root=$work/root
unmount_all() {
  # Nothing under the root is removed while anything is mounted there.
  local mounted
  mounted=$(findmnt -rn -o TARGET | grep -xE "$root(/.*)?" | sort -r || true)
  for target in $mounted; do umount -l "$target" || true; done
  if findmnt -rn -o TARGET | grep -qxE "$root(/.*)?"; then
    echo "newcomer: $root still has mounts; left in place"
  else
    rm -rf "$work"
  fi
}
trap unmount_all EXIT
mkdir "$root"
# On a machine the root is a mount point, which the tests that unshare the
# mounts rely on.
mount --bind "$root" "$root"
tar -C "$root" -xf "$cache/bookworm-minbase.tar"
mount -t proc proc "$root/proc"
for folder in /sys /dev; do
  mount --rbind "$folder" "$root$folder"
  mount --make-rslave "$root$folder"
done
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Debian's images clean apt's cache after each install: here it is the cache.
rm -f "$root/etc/apt/apt.conf.d/docker-clean"
git clone -q "$checkout" "$root/root/init_bicluster"

# README.md's fenced blocks, each in a file of its own: sh, r and python.
blocks=$root/root/readme-blocks
mkdir "$blocks"
awk -v dir="$blocks" '
  /^```[a-z]+$/ && !inside { inside = 1; n++; file = sprintf("%s/%02d.%s", dir, n, substr($0, 4)); next }
  /^```/ && inside { inside = 0; close(file); next }
  /^```/ { inside = 1; file = "/dev/null"; next }
  inside { print > file }
' "$checkout/README.md"
ls "$blocks"

log=$work/log
for block in "$blocks"/*; do
  name=$(basename "$block")
  echo "== README block $name"
  sed 's/^/  | /' "$block"
  start=$SECONDS
  case "$name" in
    *.sh) command=(sh -ex "/root/readme-blocks/$name") ;;
    *.r) command=(Rscript "/root/readme-blocks/$name") ;;
    *.python) command=(venv/bin/python "/root/readme-blocks/$name") ;;
    *) continue ;;
  esac
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 PS4='+ [$(date +%T)] ' \
    sh -c 'cd /root/init_bicluster && exec "$@"' sh "${command[@]}" 2>&1 | tee "$log" &&
    status=0 || status=$?
  echo "== README block $name: status $status in $((SECONDS - start)) s"
  [ "$status" -eq 0 ] || { echo "newcomer: a README line failed"; exit 1; }
  if grep -qE "The following tests did not run|[1-9][0-9]* tests? failed|\*\*\*Skipped" "$log"; then
    echo "newcomer: a test was skipped or failed"
    exit 1
  fi
done
echo "newcomer: every README block ran"
