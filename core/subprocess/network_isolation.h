// Keeping children off the network. Every outside program the engines start
// reads a user's file (a document, a picture, a clip, an archive), and such a
// file may name an address to fetch; the child runs without network access:
// in a network namespace of its own (holding only a loopback device that is
// down), made with a user namespace where the caller lacks the privilege for
// a bare one, or, where the system allows neither, under a system-call filter
// that lets it open local (Unix) sockets only, so that connect and sendto can
// reach nothing else.
//
// The way this system allows is found once per process by a probe child and
// then read by every spawn; a spec may force one way (tests) or opt out
// (programs that read no user file and need the network or a display).
// Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvanta::core {

enum class NetworkIsolation : std::uint8_t {
  Best,              // the best way this system allows (system_network_isolation)
  NetworkNamespace,  // unshare(CLONE_NEWNET) alone, for privileged callers
  UserNamespace,     // a user namespace mapping the caller's ids, and a network namespace in it
  SyscallFilter,     // the seccomp filter: sockets other than Unix ones cannot be made
  None,              // full network access: never for a reader of user files
};

// "network namespace", "user and network namespace", "system-call filter" or
// "none"; "best" for Best.
std::string_view network_isolation_text(NetworkIsolation isolation);

// The first of NetworkNamespace, UserNamespace and SyscallFilter that a probe
// child could set up, found once. With QUORVANTA_NO_NETWORK_NAMESPACE set in
// this process's environment (tests of the fallback) the namespaces are not
// tried. None when even the filter cannot be installed: a spawn that asks for
// isolation then fails instead of running unisolated.
NetworkIsolation system_network_isolation();

// How many children this process has started under the system-call filter.
// A job compares it before and after its run to tell that its outside
// programs ran under the fallback.
std::uint64_t filtered_child_count();

// The note of a job whose outside programs ran under the fallback.
std::string_view filtered_network_note();

// What the child does between fork and exec; made before fork, applied with
// async-signal-safe calls only.
struct IsolationPlan {
  NetworkIsolation isolation = NetworkIsolation::None;
  char uid_map[48] = {};
  char gid_map[48] = {};
};

// Resolves Best to the system's way. Counts the child when it is filtered.
IsolationPlan make_isolation_plan(NetworkIsolation requested);

// In the child: 0, or the errno of the step that failed.
int apply_isolation_plan(const IsolationPlan& plan) noexcept;

}  // namespace quorvanta::core
