# Read-only data for the assembler: .incbin keeps even a 16 MB file out of the
# compiler, which a C++ array of its bytes would not. Each file lies between
# SYM and SYM_end with a NUL after it.
set(INCBIN_HEAD "    .section .rodata\n")
set(INCBIN_TAIL "    .section .note.GNU-stack,\"\",@progbits\n")

function(incbin_entry out_var sym path)
  set(${out_var} "    .global ${sym}\n    .balign 16\n${sym}:\n    .incbin \"${path}\"\n    .global ${sym}_end\n${sym}_end:\n    .byte 0\n" PARENT_SCOPE)
endfunction()
