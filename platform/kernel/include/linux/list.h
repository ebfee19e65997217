/* Stand-in: the kernel's list heads, the part the SPI messages use. */
#ifndef _LINUX_LIST_H
#define _LINUX_LIST_H

#include <linux/types.h>

/* Lists are circular, with the head as a sentinel that points to itself when empty, so insertion
   and removal need no null checks. */
#define LIST_HEAD_INIT(name) { &(name), &(name) }
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
    list->next = list;
    list->prev = list;
}

/* In an empty list head->prev is the head itself, so the third store sets head->next. head->prev
   must change last, since the earlier steps read it. */
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
    entry->prev = head->prev;
    entry->next = head;
    head->prev->next = entry;
    head->prev = entry;
}

/* The entry ends up pointing to itself, so list_empty on it is true and a repeated list_del
   changes nothing. */
static inline void list_del(struct list_head *entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = entry;
    entry->prev = entry;
}

static inline int list_empty(const struct list_head *head)
{
    return head->next == head;
}

#endif
