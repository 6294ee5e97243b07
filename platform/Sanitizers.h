// Whether this build runs under AddressSanitizer or ThreadSanitizer: gcc says so with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VESK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VESK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_THREAD_SANITIZER 1
#endif
#endif
