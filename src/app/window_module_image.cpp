// The window module's bytes, carried inside the program so the two can never come from different
// builds (an update replaces the program file alone). The platform layer opens them from memory.
#ifndef QUILLORA_WINDOW_MODULE_FILE
#error "QUILLORA_WINDOW_MODULE_FILE names the built module"
#endif

asm(".section .rodata.quillora_window_module,\"a\",@progbits\n"
    ".global quillora_window_module_image\n"
    ".global quillora_window_module_image_end\n"
    ".balign 64\n"
    "quillora_window_module_image:\n"
    ".incbin \"" QUILLORA_WINDOW_MODULE_FILE "\"\n"
    "quillora_window_module_image_end:\n"
    ".previous\n");
