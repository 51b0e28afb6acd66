#pragma once

// VISTREL_SANITIZED_HEAP is defined under AddressSanitizer and ThreadSanitizer, which replace the
// allocator and reserve terabytes of address space up front.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VISTREL_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VISTREL_SANITIZED_HEAP 1
#endif
