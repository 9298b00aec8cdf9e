#!/usr/bin/env bash
# Checks of the installed program: packaging_test.sh CHECK BUILD_DIR SOURCE_DIR
#   install-tree  cmake --install into a temporary prefix has every file, and runs from there
#   man-pages     the man pages format cleanly and name every command and option of the usage
#   desktop-entry desktop-file-validate accepts the desktop entry, appstreamcli the metainfo,
#                 and the .qvx file type is known by its name and by its content
#   completion    the generated bash and zsh completion offer commands, options, choices,
#                 radios and files of the right kind
#   deb           debhelper builds the Debian package; lintian finds nothing to say; the
#                 package has every file and names the libraries it loads
set -euo pipefail
check=$1 build=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
app_id=org.quorvane.quorvane

# Every file an installation must hold, relative to its prefix.
expect_files() {
  local prefix=$1 f
  local files=(bin/quorvane bin/quorvane-cli libexec/quorvane/Convert
    share/quorvane/setting.ini share/quorvane/english.lang share/quorvane/chinese.lang
    share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
    share/mime/packages/quorvane.xml share/icons/hicolor/scalable/apps/quorvane.svg
    lib/udev/rules.d/70-quorvane-dfu.rules lib/systemd/user/quorvane-dock.service
    share/man/man1/quorvane.1.gz share/man/man1/quorvane-cli.1.gz share/man/man1/Convert.1.gz
    share/bash-completion/completions/quorvane-cli share/zsh/vendor-completions/_quorvane-cli
    share/doc/quorvane/copyright)
  for size in 16 24 32 48 64 128 256; do
    files+=("share/icons/hicolor/${size}x${size}/apps/quorvane.png")
  done
  # The decoder is a private program: nothing of a generic name in everyone's PATH.
  [ ! -e "$prefix/bin/Convert" ] || fail "$prefix/bin/Convert is in the PATH"
  if [ -d "$source/resources/manual" ]; then # installed beside the language files
    while IFS= read -r f; do files+=("share/quorvane/${f#./}"); done \
      < <(cd "$source/resources/manual" && find . -type f)
  fi
  for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] || fail "$prefix/$f is missing"
  done
  for f in bin/quorvane bin/quorvane-cli; do
    [ -x "$prefix/$f" ] || fail "$prefix/$f is not executable"
  done
  echo "all ${#files[@]} files present under $prefix"
}

# An installed quorvane-cli works for a fresh user: settings seeded once into the configuration
# folder, exports in a folder the user sees, the private decoder found.
expect_runs() {
  local prefix=$1
  export XDG_DATA_HOME=$work/xdg HOME=$work/home XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
  mkdir -p "$HOME"
  "$prefix/bin/quorvane-cli" --demo info > "$work/info.txt" || fail "quorvane-cli --demo info failed"
  grep -q "^model" "$work/info.txt" || fail "quorvane-cli --demo info printed no model"
  cmp "$prefix/share/quorvane/setting.ini" "$XDG_CONFIG_HOME/quorvane/setting.ini" \
    || fail "setting.ini was not copied into the configuration folder"
  echo "language=chinese" >> "$XDG_CONFIG_HOME/quorvane/setting.ini"
  "$prefix/bin/quorvane-cli" --demo export > "$work/export.txt" || fail "second start failed"
  grep -q "language=chinese" "$XDG_CONFIG_HOME/quorvane/setting.ini" \
    || fail "the user's setting.ini was overwritten"
  qvx=$(find "$HOME/Quorvane" -name '*.qvx' | head -1)
  [ -n "$qvx" ] || fail "the export is not in ~/Quorvane: $(cat "$work/export.txt")"
  "$prefix/bin/quorvane-cli" --help | grep -q "$HOME/Quorvane" || fail "--help names no folder"
  recording=$(find "$HOME/Quorvane" -type f ! -name '*.qvx' ! -name '*.sha256' ! -name '.*' | head -1)
  "$prefix/bin/quorvane-cli" --demo decode "$recording" "$work/out.wav" > /dev/null \
    || fail "the installed decoder was not found or failed"
  [ -s "$work/out.wav" ] || fail "no WAV from the installed decoder"
  # The data folder holds the archive, and never a setting.ini that would make it look like an
  # earlier version's folder.
  [ ! -e "$XDG_DATA_HOME/quorvane/setting.ini" ] \
    || fail "an earlier version's data folder was made for a new user"
  [ -f "$XDG_DATA_HOME/quorvane/archive.sqlite" ] || fail "the export is not in the archive"
  [ ! -e "$HOME/Quorvane/archive.sqlite" ] || fail "the archive is among the user's exports"
  rm -rf "$XDG_CONFIG_HOME" "$HOME"
}

case $check in
install-tree)
  cmake --install "$build" --prefix "$work/prefix" > /dev/null
  expect_files "$work/prefix"
  expect_runs "$work/prefix"
  ;;
man-pages)
  # Options common to the GUI and the CLI, from their parser.
  shared_options=$(grep -ho -- '"--[a-z][a-z-]*' "$source/src/app/ProgramOptions.cpp" \
    "$source/src/ui/QuorvaneApp.cpp" | tr -d '"' | sort -u)
  [ -n "$shared_options" ] || fail "could not read the program options"
  covered=""
  for file in "$source"/packaging/man/*.1; do
    page=$(basename "$file" .1)
    warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\//g' "$file")
    grep -q '^\.SH EXIT STATUS' <<< "$text" || fail "$page.1 has no EXIT STATUS section"
    # Every option of the program's usage text, and every command of quorvane-cli.
    wanted=""
    case $page in
    quorvane) wanted=$shared_options ;;
    *)
      usage=$("$build/bin/$page" --help) || fail "$page --help failed"
      wanted=$(grep -oE -- '(^| |\[|\(|\|)--?[a-z][a-z-]*' <<< "$usage" | sed 's/^[ [(|]//' | sort -u)
      [ "$page" = quorvane-cli ] \
        && wanted="$wanted $shared_options $(sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' <<< "$usage")"
      ;;
    esac
    [ -n "$wanted" ] || fail "nothing to look for in the usage of $page"
    for word in $wanted; do
      grep -qw -- "$word" <<< "$text" \
        || fail "packaging/man/$page.1 does not describe \"$word\"; add it to the man page"
    done
    covered="$covered $page:$(echo $wanted | tr ' ' ',')"
  done
  echo "man pages cover:$covered"
  ;;
desktop-entry)
  for tool in desktop-file-validate appstreamcli update-mime-database gio; do
    command -v $tool > /dev/null || { echo "$tool missing"; exit 77; }
  done
  desktop=$source/packaging/$app_id.desktop
  desktop-file-validate "$desktop"
  grep -q '^Name\[zh_CN\]=' "$desktop" || fail "no Chinese name"
  grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "no Chinese comment"
  grep -q '^Exec=quorvane %f$' "$desktop" || fail "the desktop entry does not pass the file on"
  metainfo=$build/packaging/$app_id.metainfo.xml
  appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli refuses the metainfo"
  grep -q "<release version=\"$("$build/bin/quorvane-cli" --version | cut -d' ' -f2)\"" "$metainfo" \
    || fail "the metainfo's release is not the program's version"
  # The file type, installed into a data folder of its own: by the name, and by the content of
  # a real catalogue that has lost its name.
  mkdir -p "$work/share/mime/packages" "$work/home"
  cp "$build"/bin/setting.ini "$build"/bin/*.lang "$work/home/"
  cp "$source/packaging/quorvane-mime.xml" "$work/share/mime/packages/quorvane.xml"
  cp -r /usr/share/mime/packages/freedesktop.org.xml "$work/share/mime/packages/"
  update-mime-database "$work/share/mime"
  HOME=$work/home QT_QPA_PLATFORM=offscreen \
    "$build/bin/quorvane-cli" --home "$work/home" --demo export > /dev/null 2>&1 || true
  qvx=$(find "$work/home" -name '*.qvx' | head -1)
  [ -n "$qvx" ] || fail "the demo export wrote no catalogue"
  cp "$qvx" "$work/nameless"
  for f in "$qvx" "$work/nameless"; do
    type=$(XDG_DATA_DIRS=$work/share XDG_DATA_HOME=$work/none \
      gio info -a standard::content-type "$f" | sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-quorvane-catalogue ] || fail "$(basename "$f") is $type"
  done
  echo "desktop entry, metainfo and file type checked"
  ;;
completion)
  for tool in zsh; do command -v $tool > /dev/null || { echo "$tool missing"; exit 77; }; done
  [ -f /usr/share/bash-completion/bash_completion ] || { echo "bash-completion missing"; exit 77; }
  scripts=$build/packaging/completion
  mkdir -p "$work/files/sub" && touch "$work/files/a.qvx" "$work/files/b.txt" "$work/files/c.wav"
  # bash: the words offered after each line, with the completion function called as bash would.
  complete_bash() {
    (cd "$work/files" && PATH=$build/bin:$PATH bash -c '
      source /usr/share/bash-completion/bash_completion; source "$0"
      COMP_WORDS=("${@}"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _quorvane_cli quorvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      echo "${COMPREPLY[*]}"' "$scripts/quorvane-cli" "$@")
  }
  expect_bash() {
    local want=$1; shift
    local got; got=$(complete_bash quorvane-cli "$@")
    [ "$got" = "$want" ] || fail "bash completion of '$*': '$got', expected '$want'"
  }
  expect_bash "list log" l
  expect_bash "read list report gpx" log ""
  expect_bash "pc radio" play a.qvx --on ""
  expect_bash "a.qvx sub" list ""
  expect_bash "a.qvx sub" --home /tmp list ""
  expect_bash "b.txt sub" log report ""
  expect_bash "--rows --on --help" play a.qvx --
  expect_bash "usb sim:" --radio ""
  # zsh: a real interactive shell on a pseudo-terminal, asked with a Tab.
  mkdir -p "$work/zsh" && cp "$scripts/_quorvane-cli" "$work/zsh/"
  zsh -n "$work/zsh/_quorvane-cli" || fail "the zsh completion does not parse"
  complete_zsh() {
    (cd "$work/files" && PATH=$build/bin:$PATH timeout 20 zsh -f -c '
      zmodload zsh/zpty
      zpty z zsh -f -i
      zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u; PS1=\"> \""
      zpty -w -n z "$2"$'"'"'\t'"'"'
      sleep 1
      out=""
      while zpty -r -t z line; do out+=$line; done
      print -r -- "$out"' zsh "$work/zsh" "$1")
  }
  zsh_out=$(complete_zsh "quorvane-cli play a.qvx --on ")
  grep -qE "pc +radio" <<< "$zsh_out" \
    || fail "zsh completion offers no play targets: $zsh_out"
  zsh_out=$(complete_zsh "quorvane-cli log rep")
  grep -q "report" <<< "$zsh_out" || fail "zsh completion does not complete log rep: $zsh_out"
  echo "bash and zsh completion checked"
  ;;
deb)
  command -v lintian > /dev/null || { echo "lintian missing"; exit 77; }
  bash "$source/scripts/package.sh" "$work/out" > "$work/package.log" 2>&1 \
    || { cat "$work/package.log" >&2; fail "scripts/package.sh failed"; }
  version=$("$build/bin/quorvane-cli" --version | cut -d' ' -f2)
  [ "$(cd "$source" && dpkg-parsechangelog -S Version)" = "$version" ] \
    || fail "debian/changelog is not at the program's version $version"
  deb=$work/out/quorvane_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"
  # Pedantic included: the distribution's hardening flags, a changelog, a sound description.
  lintian --pedantic --fail-on error,warning,pedantic \
    "$deb" 2>&1 | tee "$work/lintian.txt" || fail "lintian: $(cat "$work/lintian.txt")"
  for field in Package Version Architecture Maintainer Section Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = quorvane ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
  for package in fonts-noto-cjk qt6-translations-l10n; do
    dpkg-deb -f "$deb" Recommends | grep -qw "$package" || fail "Recommends does not name $package"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  # Package names alone, one a line (alternatives count as named).
  depends_names=$(sed -e 's/ *([^)]*)//g' -e 's/ *[,|] */\n/g' <<< "$depends")
  dpkg-deb -x "$deb" "$work/root"
  expect_files "$work/root/usr"
  # Every shared library a packaged program loads must come from a package named in Depends.
  for exe in "$work"/root/usr/bin/* "$work"/root/usr/libexec/quorvane/*; do
    for lib in $(readelf -d "$exe" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
      path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found { print $NF; found = 1 }')
      [ -n "$path" ] || fail "$(basename "$exe") needs $lib, which is not installed here"
      owner=""
      for candidate in "/usr${path#/usr}" "${path#/usr}"; do # dpkg knows one side of merged /usr
        owner=$(dpkg -S "$candidate" 2> /dev/null | head -1 | cut -d: -f1) || true
        [ -z "$owner" ] || break
      done
      [ -n "$owner" ] || fail "no package owns $path"
      grep -qxF "$owner" <<< "$depends_names" \
        || fail "$(basename "$exe") loads $lib from $owner, which Depends does not name"
    done
  done
  for package in libqt6core6 libqt6widgets6 libusb-1.0-0 libqt6webenginewidgets6; do
    grep -qxF "$package" <<< "$depends_names" || fail "Depends does not name $package"
  done
  dpkg-deb -c "$deb" > "$work/contents.txt"
  grep -q ' ./usr/lib/udev/rules.d/70-quorvane-dfu.rules$' "$work/contents.txt" \
    || fail "the udev rule is not in /usr/lib/udev/rules.d"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  expect_runs "$work/root/usr"
  echo "package $(basename "$deb") checked"
  ;;
*)
  fail "unknown check $check"
  ;;
esac
