# The FastCGI responder, made by scripts/image from the root it stages (root.tar). spawn-fcgi
# makes the listening socket and becomes the responder (-n): the responder is the container's
# first process. Its arguments choose the socket: TCP port 9000 by default, or a unix socket in
# a volume shared with the web server:
#   -s /run/cgiclock.sock -M 0660 -- /usr/lib/cgi-bin/cgiclock
FROM scratch
ADD root.tar /
ARG VERSION REVISION SOURCE
LABEL org.opencontainers.image.title="cgiclock" \
      org.opencontainers.image.description="A FastCGI responder that serves a page with the local date and time" \
      org.opencontainers.image.version="$VERSION" \
      org.opencontainers.image.revision="$REVISION" \
      org.opencontainers.image.source="$SOURCE" \
      org.opencontainers.image.licenses="MIT"
# The locale's and the time zone's data are in the image: set LANG and TZ (TZ=Europe/Berlin) to
# pick them. Without TZ, /etc/localtime: UTC.
ENV LANG=C.UTF-8
USER 65534:65534
EXPOSE 9000
# The responder answers what it received, then exits 0.
STOPSIGNAL SIGTERM
ENTRYPOINT ["/usr/bin/spawn-fcgi", "-n"]
CMD ["-p", "9000", "--", "/usr/lib/cgi-bin/cgiclock"]
