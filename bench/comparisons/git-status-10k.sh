# git-status-10k: the path bar's git status of a repository of 10,000 committed files (3
# changed, 2 added) read 20 times by dozi-bench git-status, against a shell running the same
# four git invocations (top folder, branch, one probe of filters and promisor remotes,
# status) 20 times under the same environment. The extra figure is plain `git status --porcelain` run 20 times: a request
# is by design several git processes.
repo=$PWD/repo
make_small_files "$repo"
(
  cd "$repo"
  export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
  git -c init.defaultBranch=main init -q
  git add -A
  git -c user.name=Bench -c user.email=bench@example.invalid commit -q -m files
  for f in folder-000/file-000.dat folder-050/file-050.dat folder-099/file-099.dat; do
    printf 'changed' >> "$f"
  done
  printf 'new\n' > folder-000/added-1.txt
  printf 'new\n' > folder-099/added-2.txt
)

status=$("$DOZI_BENCH" git-status "$repo")
case "$status" in
  *'"branch":"main"'*'"changedCount":5'*) ;;
  *) echo "git-status-10k: unexpected status $status" >&2; return 1 ;;
esac

git_env=(env -i PATH=/usr/bin:/bin "HOME=$HOME" GIT_OPTIONAL_LOCKS=0 GIT_TERMINAL_PROMPT=0 GIT_NO_LAZY_FETCH=1 GIT_ALLOW_PROTOCOL=
         GIT_CONFIG_SYSTEM=/dev/null GIT_CONFIG_GLOBAL=/dev/null LC_ALL=C)
four_invocations() {
  "${git_env[@]}" /bin/sh -c '
    set -- --no-optional-locks -c core.fsmonitor=false -c core.untrackedCache=false -c core.hooksPath=/dev/null -c protocol.allow=never -C "$1"
    i=0
    while [ $i -lt 20 ]; do
      /usr/bin/git "$@" rev-parse --show-toplevel
      /usr/bin/git "$@" symbolic-ref --quiet --short HEAD
      /usr/bin/git "$@" config -z --get-regexp "^(filter\..*\.(clean|process)|extensions\.partialclone|remote\..*\.promisor)$"
      /usr/bin/git "$@" status --porcelain=v1 -z --untracked-files=normal --ignore-submodules=all
      i=$((i + 1))
    done
    exit 0' sh "$repo"
}
plain_status() {
  "${git_env[@]}" /bin/sh -c 'i=0; while [ $i -lt 20 ]; do /usr/bin/git -C "$1" status --porcelain; i=$((i + 1)); done' sh "$repo"
}

dozi_requests() { "$DOZI_BENCH" git-status "$repo" --repeat 20; }
# The new repository's 332 MB are still being written out: both sides wait for that, then
# take turns.
written_out
read -r dozi peer < <(medians_taking_turns "$DOZI_COMPARE_RUNS" : dozi_requests four_invocations)
plain=$(median_of "$DOZI_COMPARE_RUNS" : plain_status)

report git-status-10k "$dozi" "$peer" "extra=plain_status_x20=$plain"
