# Sourced by the by-hand checks on a fresh Debian 12. make_fresh_root ROOT copies a minimal
# bookworm (made by debootstrap once, in build/debian12-base) to ROOT and mounts what programs
# there need: /proc, /sys, the host's devices, and a /dev/shm and /tmp of its own, so a JACK
# server of this machine is not seen inside. inside ROOT COMMAND... runs a command there with a
# clean environment. The mounts go when the calling script exits.
fresh_root_mounts=()

make_fresh_root() { # root
  local base=build/debian12-base root=$1
  [ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap, mount and chroot)" >&2; exit 1; }
  if [ ! -x "$base/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    rm -rf "$base"
    mkdir -p build
    debootstrap --variant=minbase bookworm "$base" >build/debootstrap.log 2>&1 || { tail build/debootstrap.log; exit 1; }
  fi
  rm -rf "$root"
  mkdir -p "$root" && cp -a "$base/." "$root/"
  trap unmount_fresh_root EXIT
  mount -t proc proc "$root/proc" && fresh_root_mounts=("$root/proc")
  mount -t sysfs sysfs "$root/sys" && fresh_root_mounts=("$root/sys" "${fresh_root_mounts[@]}")
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && fresh_root_mounts=("$root/dev" "${fresh_root_mounts[@]}")
  mount -t tmpfs tmpfs "$root/dev/shm" && fresh_root_mounts=("$root/dev/shm" "${fresh_root_mounts[@]}")
  mount -t tmpfs tmpfs "$root/tmp" && fresh_root_mounts=("$root/tmp" "${fresh_root_mounts[@]}")
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

unmount_fresh_root() {
  local mount
  for mount in "${fresh_root_mounts[@]}"; do umount -R "$mount" 2>/dev/null || umount -lR "$mount" 2>/dev/null || true; done
  fresh_root_mounts=()
}

inside() { # root command...
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
