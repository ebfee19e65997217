/* Stand-in: local interrupts of the one processor. */
#ifndef _LINUX_IRQFLAGS_H
#define _LINUX_IRQFLAGS_H

#include <linux/types.h>

/* Interrupt control passes straight to the layer. The save macro assigns to flags, so it takes the
   variable itself, not its address; give the same value back to the restore. */
#define local_irq_save(flags) ((flags) = kstub_irq_save())
#define local_irq_restore(flags) kstub_irq_restore(flags)
#define local_irq_disable() kstub_irq_disable()
#define local_irq_enable() kstub_irq_enable()
#define irqs_disabled() kstub_irqs_disabled()

#endif
