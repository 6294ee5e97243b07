# veskconv-cli in a Debian 12 image, made from the Debian package (packaging/build-deb.sh), for
# batches handed to a container scheduler: the Kubernetes recipe in bench/README.md runs it.
#
#   packaging/build-deb.sh
#   podman build -t localhost/veskconv:0.1.0 -t localhost/veskconv:latest -f Containerfile build-deb
#   podman run --rm --network=none --userns=keep-id:uid=1000,gid=1000 \
#       -v "$PWD/photos:/data" localhost/veskconv:0.1.0 --to png -r originals -o converted
#
# keep-id:uid=1000 makes the calling user the image's user, so the targets are the caller's.
#
# The build context is the folder holding the package. Where no registry of images can be
# reached, packaging/make-base-image.sh makes the base from Debian's packages and
# --build-arg BASE=localhost/debian:bookworm-slim names it.
ARG BASE=docker.io/library/debian:bookworm-slim
FROM ${BASE}

COPY veskconv_*_amd64.deb /tmp/
# Recommends would bring a desktop's theme and translations the converter does not use.
RUN apt-get update \
    && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/veskconv_*_amd64.deb \
    && rm -rf /var/lib/apt/lists/* /tmp/veskconv_*_amd64.deb \
    && useradd --uid 1000 --user-group --create-home --shell /usr/sbin/nologin veskconv \
    && install -d -o veskconv -g veskconv /data

USER veskconv
WORKDIR /data
VOLUME /data
ENTRYPOINT ["veskconv-cli"]
CMD ["--help"]
