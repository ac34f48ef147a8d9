; NETBALER.CTL - a sample control file for NETBALER.
;
; A control file holds mail events, each named by a one-character tag. Run one with
; -S:<tag>, for example
;   netbaler -S:A -P:/var/spool/ftn/outb -A:1:250/7 -C:NETBALER.CTL -U:P -L:
; Everything is read upper-cased, so case does not matter anywhere.
;
; Comment lines begin with ";", with "-" or with a blank. Empty lines are ignored.
;
; An event begins with its header line, such as the first line after this block:
; any line that holds the word spelt S, C, H, E, D counts as a header, for the tag
; that stands right after its first blank. So no comment before a header may hold
; that word. An event runs up to the next line that begins with SC and does not end
; with its tag (normally the next header), or to the end of the file.
;
; A tab counts as a blank.
;
; ZONE <z> sets the zone of the command lines after it. Before the first zone line,
; command lines are for our own zone (the zone of -A:).
;
; Where a zone's files live: the packets (.OUT) of every zone wait in the -P:
; directory, and the .PKT files made of them are named there too. The archives, the
; flow files and the busy flags of a zone are in the zone's directory: the -P:
; directory itself for our own zone, for any other zone the -P: path with a dot and
; the zone in three hexadecimal digits (zone 2: /var/spool/ftn/outb.002, zone 21:
; /var/spool/ftn/outb.015). NETBALER never creates that directory: create it
; beforehand (for binkd, in lower case and owned by binkd's user); while it is
; missing, the first node of the zone that NETBALER changes fails the run with error
; 76. A packet left in outb.002 is never seen by NETBALER (binkd sends it unbundled).
;
; Command lines: a verb, then destinations (net/node, or net/ALL for every node of
; the net, in decimal numbers 0 to 32767; zone:net/node for the line's own zone),
; separated by blanks.
;   SEND   archive the mail, list it in the node's .CLO flow file
;   DSEND  the same with a .DLO flow file
;   HOLD   the same with a .HLO flow file (the mailer does not call for it)
;   POLL   like SEND; a node without new mail gets an empty .CLO, so it is called
;   ROUTE  the mail of all destinations goes to the first one, the hub (.HLO); with
;          OTHERS in the line, every other packet waiting goes to the hub too
;
; Each line acts on the flow files as the lines before it left them, and a verb takes
; over a node's flow files of the other flavours:
;   - POLL before a ROUTE to the same hub ends as a .HLO, and the hub is not called:
;     put the POLL after the ROUTE, which then turns the hub's .HLO into a .CLO.
;   - HOLD moves a .CLO (or .DLO) that another program wrote for the node to its .HLO.

SCHED A
- Mail event A, our own zone.
ZONE 1
SEND 250/5 250/9
HOLD 250/12
POLL 250/1
ROUTE 250/2 250/3 OTHERS
SEND 251/ALL
- Zone 2: its packets wait in -P: like all others, its archives and flow files go
- to the .002 directory.
ZONE 2
HOLD 100/1

SCHED B
- The night event: everything is held for pick-up.
ZONE 1
HOLD 250/5 250/9 250/12 250/2
