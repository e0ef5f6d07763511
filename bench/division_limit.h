// The machine's limit for the field's kernel: independent double-precision
// divisions, as many in flight as the divider takes.
#ifndef DIVISION_LIMIT_H
#define DIVISION_LIMIT_H

// Runs `rounds` rounds of independent divisions in registers `bits` wide
// (64: scalar; 128, 256, 512: SSE2, AVX2, AVX-512; off x86 64 and 128 only)
// and returns how many double divisions that was.
long long divideIndependently(int bits, long long rounds);

#endif
