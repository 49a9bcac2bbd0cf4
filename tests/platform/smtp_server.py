#!/usr/bin/python3
# A mail server on 127.0.0.1 for the SMTP client's tests. Prints its port on the first line
# once it listens, then serves until killed. Each mail accepted is written to OUTDIR as
# N.eml (the data as received) and N.env (MAIL FROM, then one RCPT TO per line).
#   smtp_server.py MODE OUTDIR [CERT KEY]
# MODE: accept, refuse-rcpt (refuses bad@...), refuse-data, refuse-greeting, hang,
#       starttls (CERT KEY), auth (user "ann", password "secret"; needs STARTTLS: CERT KEY),
#       auth-plain (the same login without TLS, for loopback tests of the password prompt),
#       auth-optional (offers the same login without TLS but takes mail without one)
# With SMTP_SHORT_PORT=1 in the environment the port has at most four digits (the e-mail
# window's port field takes four).
import asyncio, os, random, socket, ssl, sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

mode, outdir = sys.argv[1], sys.argv[2]


class Handler:
    count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "refuse-rcpt" and address.startswith("bad@"):
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if mode == "refuse-data":
            return "554 5.7.1 Message refused"
        Handler.count += 1
        base = os.path.join(outdir, str(Handler.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        return "250 OK queued"


def authenticator(server, session, envelope, mechanism, auth_data):
    # The user name may be the address too (the e-mail window's default user identity).
    ok = isinstance(auth_data, LoginPassword) and \
        auth_data.login in (b"ann", b"ann@example.org") and auth_data.password == b"secret"
    return AuthResult(success=ok, handled=False)


async def raw(reader, writer):
    if mode == "refuse-greeting":
        writer.write(b"554 5.3.2 Service not available\r\n")
        await writer.drain()
        await asyncio.sleep(1)
        writer.close()
    else:  # hang: greet, then never answer
        writer.write(b"220 test ESMTP\r\n")
        await writer.drain()
        await asyncio.sleep(3600)


def listening_socket():
    if os.environ.get("SMTP_SHORT_PORT") != "1":
        return {"host": "127.0.0.1", "port": 0}
    for _ in range(200):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", random.randint(2000, 9999)))
            return {"sock": s}
        except OSError:
            s.close()
    sys.exit("no free port below 10000")


async def main():
    loop = asyncio.get_running_loop()
    where = listening_socket()
    if mode in ("refuse-greeting", "hang"):
        server = await asyncio.start_server(raw, **where)
    else:
        kwargs = {}
        if mode in ("starttls", "auth"):
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(sys.argv[3], sys.argv[4])
            kwargs.update(tls_context=ctx, require_starttls=True)
        if mode == "auth":
            kwargs.update(authenticator=authenticator, auth_required=True)
        if mode == "auth-plain":
            kwargs.update(authenticator=authenticator, auth_required=True,
                          auth_require_tls=False)
        if mode == "auth-optional":
            kwargs.update(authenticator=authenticator, auth_required=False,
                          auth_require_tls=False)
        handler = Handler()
        server = await loop.create_server(
            lambda: SMTP(handler, hostname="test.invalid", **kwargs), **where)
    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
