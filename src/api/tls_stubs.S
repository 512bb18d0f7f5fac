// Stubs for the OpenSSL functions the program calls, so that libssl is loaded by the first TLS
// connection instead of at start-up. Each stub jumps through its slot; until the library is
// loaded the slot leads to the loader, which fills every slot and goes on to the real function
// with the caller's arguments untouched.

// The stub itself, and its way to the loader: the slot's address in r11 (free between calls).
.macro LAPDECK_TLS_STUB name
	.globl \name
	.type \name, @function
	.p2align 4
\name:
	jmp *lapdeck_tls_slot_\name(%rip)
	.size \name, .-\name
	.p2align 4
lapdeck_tls_lazy_\name:
	lea lapdeck_tls_slot_\name(%rip), %r11
	jmp lapdeck_tls_load
.endm

.macro LAPDECK_TLS_SLOT name
lapdeck_tls_slot_\name:
	.quad lapdeck_tls_lazy_\name
.endm

	.text
#define LAPDECK_TLS_FUNCTION(name) LAPDECK_TLS_STUB name
#include "api/tls_symbols.def"
#undef LAPDECK_TLS_FUNCTION

// Keeps every register a call may carry arguments in (and rax, the vector count of a variadic
// call) across the loader.
	.p2align 4
	.type lapdeck_tls_load, @function
lapdeck_tls_load:
	push %rbp
	mov %rsp, %rbp
	push %rdi
	push %rsi
	push %rdx
	push %rcx
	push %r8
	push %r9
	push %rax
	push %r11
	sub $128, %rsp
	movdqu %xmm0, 0(%rsp)
	movdqu %xmm1, 16(%rsp)
	movdqu %xmm2, 32(%rsp)
	movdqu %xmm3, 48(%rsp)
	movdqu %xmm4, 64(%rsp)
	movdqu %xmm5, 80(%rsp)
	movdqu %xmm6, 96(%rsp)
	movdqu %xmm7, 112(%rsp)
	call lapdeck_tls_resolve_all@PLT
	movdqu 0(%rsp), %xmm0
	movdqu 16(%rsp), %xmm1
	movdqu 32(%rsp), %xmm2
	movdqu 48(%rsp), %xmm3
	movdqu 64(%rsp), %xmm4
	movdqu 80(%rsp), %xmm5
	movdqu 96(%rsp), %xmm6
	movdqu 112(%rsp), %xmm7
	add $128, %rsp
	pop %r11
	pop %rax
	pop %r9
	pop %r8
	pop %rcx
	pop %rdx
	pop %rsi
	pop %rdi
	pop %rbp
	jmp *(%r11)
	.size lapdeck_tls_load, .-lapdeck_tls_load

	.data
	.p2align 3
	.globl lapdeck_tls_slots
	.hidden lapdeck_tls_slots
lapdeck_tls_slots:
#define LAPDECK_TLS_FUNCTION(name) LAPDECK_TLS_SLOT name
#include "api/tls_symbols.def"
#undef LAPDECK_TLS_FUNCTION

	.section .note.GNU-stack, "", @progbits
