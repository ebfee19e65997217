/*
 * Stand-in: modules. The build gives each module's objects KBUILD_MODNAME
 * (its name, a string, as Kbuild does) and KSTUB_MODSYM (the same name as an
 * identifier); the layer's generated record of the module (as modpost's
 * NAME.mod.c) defines its struct module and hands the layer its init, exit
 * and information texts, which the macros below define under the module's
 * name.
 */
#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/types.h>
#include <linux/init.h>
#include <linux/kernel.h>

#define KSTUB_CAT2(a, b) a##b
#define KSTUB_CAT(a, b) KSTUB_CAT2(a, b)

#ifdef KSTUB_MODSYM
extern struct module KSTUB_CAT(__this_module_, KSTUB_MODSYM);
#define THIS_MODULE (&KSTUB_CAT(__this_module_, KSTUB_MODSYM))

#define module_init(initfn)                                 \
    int KSTUB_CAT(kstub_init_, KSTUB_MODSYM)(void);         \
    int KSTUB_CAT(kstub_init_, KSTUB_MODSYM)(void) { return initfn(); } \
    extern int KSTUB_CAT(kstub_init_, KSTUB_MODSYM)(void)
#define module_exit(exitfn)                                 \
    void KSTUB_CAT(kstub_exit_, KSTUB_MODSYM)(void);        \
    void KSTUB_CAT(kstub_exit_, KSTUB_MODSYM)(void) { exitfn(); } \
    extern void KSTUB_CAT(kstub_exit_, KSTUB_MODSYM)(void)
#define MODULE_LICENSE(text) const char KSTUB_CAT(kstub_license_, KSTUB_MODSYM)[] = text
#define MODULE_DESCRIPTION(text) \
    const char KSTUB_CAT(kstub_description_, KSTUB_MODSYM)[] = text
#endif

#define MODULE_AUTHOR(text) extern int KSTUB_CAT(kstub_author_, __LINE__)
#define EXPORT_SYMBOL(sym) extern int KSTUB_CAT(kstub_export_, sym)
#define EXPORT_SYMBOL_GPL(sym) extern int KSTUB_CAT(kstub_export_, sym)

#endif
