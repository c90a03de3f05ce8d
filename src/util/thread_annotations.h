#pragma once
// Lock rules stated in the code: which mutex guards a member, which a
// function must hold or must not. Clang checks them with -Wthread-safety (the
// fuzz build turns it on); other compilers read them as nothing.
#if defined(__clang__)
#define SD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SD_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SD_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SD_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SD_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SD_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) SD_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) SD_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) SD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS SD_THREAD_ANNOTATION(no_thread_safety_analysis)
