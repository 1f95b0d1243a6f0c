# nginx with the cgiclock package's snippet (/cgiclock, FastCGI to /run/cgiclock.sock), made by
# scripts/image from the root it stages (root.tar), for the Pod of container/cgiclock-pod.yaml.
# Non-root on port 8080; writes only to /tmp, a volume of its own.
FROM scratch
ADD root.tar /
ARG VERSION REVISION SOURCE
LABEL org.opencontainers.image.title="cgiclock-nginx" \
      org.opencontainers.image.description="nginx serving the cgiclock responder's socket at /cgiclock" \
      org.opencontainers.image.version="$VERSION" \
      org.opencontainers.image.revision="$REVISION" \
      org.opencontainers.image.source="$SOURCE" \
      org.opencontainers.image.licenses="MIT"
USER 33:33
EXPOSE 8080
# nginx's graceful stop: requests under way are finished.
STOPSIGNAL SIGQUIT
ENTRYPOINT ["/usr/sbin/nginx", "-e", "stderr", "-g", "daemon off;"]
