#!/bin/bash
# A private Postfix for the e-mail tests: SMTP on 127.0.0.1 only, on a free port (2000 to 9999), with its own
# configuration, queue, data folder and log file, delivering to Maildirs in its own folder and
# sending nothing anywhere else. The system's own Postfix (/etc/postfix, /var/spool/postfix)
# is neither read for settings nor touched; only the installed programs are used. Postfix
# starts its master as root, so this needs root.
#
# Sourced by a test:
#     . postfix-server.sh
#     postfix_start                # or: exit 77 when it returns 77 (no Postfix, not root)
#     ... send to ann@localhost, root@localhost or postmaster@localhost on $POSTFIX_PORT ...
#     postfix_settled              # the queue is empty: every mail is delivered or gone
#     postfix_log_sync             # the log holds every session so far (and one more)
#     postfix_stop                 # also run at the end (session.sh's at_exit)
# It sets POSTFIX_DIR (its folder), POSTFIX_PORT, POSTFIX_LOG (the log file) and
# POSTFIX_MAILBOXES (one Maildir per mailbox: ann/, root/, postmaster/).
#
# Run by hand, it starts the server, tells where it is and stops it at Ctrl+C:
#     tests/mail/postfix-server.sh

. "$(dirname "${BASH_SOURCE[0]}")/../session.sh"

# A free port of at most four digits (the e-mail window's port field takes four).
postfix_free_port() {
    /usr/bin/python3 -c 'import random, socket, sys
for _ in range(200):
    port = random.randint(2000, 9999)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    sys.exit(0)
sys.exit("no free port below 10000")'
}

# The greeting of the server on $POSTFIX_PORT.
postfix_greets() {
    /usr/bin/python3 - "$POSTFIX_PORT" <<'PY'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    f = s.makefile("rb")
    line = f.readline()
    s.sendall(b"QUIT\r\n")
    f.readline()
    sys.exit(0 if line.startswith(b"220 ") else 1)
PY
}

# The queue and data folders, owned as Postfix wants them (as its own set-up would make them).
postfix_make_queue() {
    local q=$POSTFIX_DIR/spool d
    mkdir -p -m 755 "$q" "$q/pid"
    for d in active bounce corrupt defer deferred flush hold incoming private saved trace; do
        install -d -m 700 -o postfix "$q/$d"
    done
    install -d -m 730 -o postfix -g postdrop "$q/maildrop"
    install -d -m 710 -o postfix -g postdrop "$q/public"
    install -d -m 700 -o postfix "$POSTFIX_DIR/data"
}

# Bare LF refused where Postfix knows how (3.7.9 and later, as Debian 12's 3.7.11).
postfix_bare_newline() {
    postconf -d smtpd_forbid_bare_newline 2>/dev/null | grep -q "^smtpd_forbid_bare_newline = " ||
        return 0
    printf 'smtpd_forbid_bare_newline = reject\nsmtpd_forbid_bare_newline_exclusions =\n'
}

postfix_write_config() {
    local conf=$POSTFIX_DIR/etc
    mkdir -p "$conf" "$POSTFIX_MAILBOXES"
    postfix_make_queue
    # Deliveries run as nobody; the folders on the way to the mailboxes must let it through.
    chmod 755 "$POSTFIX_DIR"
    chown nobody:nogroup "$POSTFIX_MAILBOXES"
    cat >"$conf/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $POSTFIX_DIR/spool
data_directory = $POSTFIX_DIR/data
maillog_file = $POSTFIX_DIR/maillog
maillog_file_prefixes = $POSTFIX_DIR
inet_interfaces = loopback-only
inet_protocols = ipv4
myhostname = pinleaf-test.localdomain
mydomain = localdomain
myorigin = \$myhostname
mynetworks = 127.0.0.0/8
# Nothing is delivered by the local agent or sent on: the mailboxes are virtual ones in the
# server's folder, every other destination bounces.
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
relayhost =
relay_domains =
local_transport = error:this test server delivers only to its own mailboxes
default_transport = error:this test server sends no mail on
relay_transport = error:this test server sends no mail on
virtual_mailbox_domains = localhost
virtual_mailbox_base = $POSTFIX_MAILBOXES
virtual_mailbox_maps = inline:{ ann@localhost=ann/, root@localhost=root/, postmaster@localhost=postmaster/ }
virtual_uid_maps = static:$(id -u nobody)
virtual_gid_maps = static:$(getent group nogroup | cut -d: -f3)
# Strict about what a client sends: commands sent ahead of the replies a client must wait
# for, and lines ending in a bare LF, are refused (and logged).
smtpd_forbid_unauth_pipelining = yes
$(postfix_bare_newline)
smtpd_peername_lookup = no
smtpd_relay_restrictions = permit_mynetworks, reject
disable_vrfy_command = yes
biff = no
EOF
    cat >"$conf/master.cf" <<EOF
127.0.0.1:$POSTFIX_PORT inet n - n - - smtpd
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
EOF
}

# Starts the server (a few tries: another process may take the free port first). Returns 77
# when it cannot run here, 1 when it does not start.
postfix_start() {
    command -v postfix >/dev/null || [ -x /usr/sbin/postfix ] || {
        echo "SKIP: postfix is missing"
        return 77
    }
    [ "$(id -u)" -eq 0 ] || {
        echo "SKIP: a private Postfix needs root"
        return 77
    }
    PATH=$PATH:/usr/sbin
    # Not under $TMPDIR: the delivery agent (as nobody) must reach the mailboxes.
    POSTFIX_DIR=$(mktemp -d /tmp/pinleaf-postfix.XXXXXX) || return 1
    POSTFIX_MAILBOXES=$POSTFIX_DIR/mailboxes
    POSTFIX_LOG=$POSTFIX_DIR/maillog
    at_exit postfix_stop
    local try
    for try in 1 2 3; do
        POSTFIX_PORT=$(postfix_free_port) || return 1
        postfix_write_config
        # The master itself, without the start script's checks of the whole installation
        # (slow, and about the system's files rather than this server's).
        if "$(postconf -dh daemon_directory)/master" -c "$POSTFIX_DIR/etc" -w \
            >>"$POSTFIX_DIR/start.out" 2>&1 &&
            until_ok postfix_greets; then
            export POSTFIX_DIR POSTFIX_PORT POSTFIX_LOG POSTFIX_MAILBOXES
            return 0
        fi
        local pid
        pid=$(postfix_master_pid) && kill -TERM "$pid" && until_ok postfix_master_gone
    done
    echo "Postfix did not start:" >&2
    cat "$POSTFIX_DIR/start.out" "$POSTFIX_LOG" >&2 2>/dev/null
    return 1
}

postfix_master_pid() {
    local pid
    pid=$(tr -d ' ' 2>/dev/null <"$POSTFIX_DIR/spool/pid/master.pid") || return 1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}
postfix_master_gone() { ! postfix_master_pid >/dev/null; }

# Files waiting in the queue; none once every mail is delivered or bounced.
postfix_queue_empty() {
    [ -z "$(find "$POSTFIX_DIR"/spool/{maildrop,incoming,active,deferred,hold} -type f 2>/dev/null)" ]
}
# Waits until the queue is empty and every message that came in is removed from it.
postfix_settled() {
    until_ok postfix_queue_empty || return 1
    local received removed
    received=$(grep -c ' postfix/cleanup\[[0-9]*\]: [0-9A-F]*: message-id=' "$POSTFIX_LOG")
    removed=$(grep -c ' postfix/qmgr\[[0-9]*\]: [0-9A-F]*: removed' "$POSTFIX_LOG")
    [ "$received" = "$removed" ] || until_ok postfix_all_removed
}
postfix_all_removed() {
    [ "$(grep -c ' postfix/cleanup\[[0-9]*\]: [0-9A-F]*: message-id=' "$POSTFIX_LOG")" = \
        "$(grep -c ' postfix/qmgr\[[0-9]*\]: [0-9A-F]*: removed' "$POSTFIX_LOG")" ]
}

# Waits until the log holds all that happened before: a session of its own, whose end is
# logged after the lines of every earlier session.
postfix_log_sync() {
    local probes
    probes=$(postfix_probes)
    postfix_greets || return 1
    until_ok postfix_probe_logged "$probes"
}
postfix_probes() { grep -c ': disconnect from .* quit=1 commands=1$' "$POSTFIX_LOG"; }
postfix_probe_logged() { [ "$(postfix_probes)" -gt "$1" ]; }

# Every mail delivered so far, one file name a line.
postfix_delivered() {
    find "$POSTFIX_MAILBOXES" -type f 2>/dev/null
}

# Stops the server and removes its folder (the log is kept in $POSTFIX_KEEP_LOG if set).
postfix_stop() {
    [ -n "${POSTFIX_DIR:-}" ] && [ -d "$POSTFIX_DIR" ] || return 0
    local pid
    # The master ends its children when it ends.
    if pid=$(postfix_master_pid); then
        kill -TERM "$pid"
        until_ok postfix_master_gone || kill -KILL "$pid" 2>/dev/null
    fi
    [ -n "${POSTFIX_KEEP_LOG:-}" ] && cp "$POSTFIX_LOG" "$POSTFIX_KEEP_LOG" 2>/dev/null
    rm -rf "$POSTFIX_DIR"
    POSTFIX_DIR=""
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    postfix_start || exit $?
    echo "Postfix listens on 127.0.0.1:$POSTFIX_PORT; mailboxes ann, root and postmaster @localhost"
    echo "in $POSTFIX_MAILBOXES; log $POSTFIX_LOG. Ctrl+C stops it."
    trap 'exit 0' INT TERM
    while :; do sleep 1; done
fi
