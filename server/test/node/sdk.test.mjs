// The endpoint through the official client library. Run by the ctest test
// completion_sdk_test, which starts the server in front of a scripted engine
// and passes its address in VESSIK_TEST_BASE_URL and the key in VESSIK_TEST_KEY.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import OpenAI from 'openai';

const client = new OpenAI({
  baseURL: process.env.VESSIK_TEST_BASE_URL,
  apiKey: process.env.VESSIK_TEST_KEY,
  maxRetries: 0,
});

const ask = (content, extra = {}) =>
  client.chat.completions.create({
    model: 'apple-intelligence',
    messages: [{ role: 'user', content }],
    ...extra,
  });

test('a plain completion', async () => {
  const completion = await ask('plain please');
  assert.equal(completion.object, 'chat.completion');
  assert.match(completion.id, /^chatcmpl-[0-9A-F]{8}-[0-9A-F]{3}$/);
  assert.equal(completion.model, 'apple-intelligence');
  assert.equal(completion.choices.length, 1);
  assert.equal(completion.choices[0].message.role, 'assistant');
  assert.equal(completion.choices[0].message.content, 'Hello from the engine');
  assert.equal(completion.choices[0].finish_reason, 'stop');
});

test('a streamed completion assembles from its chunks', async () => {
  const stream = await ask('stream please', { stream: true });
  let text = '';
  const ids = new Set();
  const reasons = [];
  for await (const chunk of stream) {
    ids.add(chunk.id);
    text += chunk.choices[0].delta.content ?? '';
    if (chunk.choices[0].finish_reason) reasons.push(chunk.choices[0].finish_reason);
  }
  assert.equal(text, 'Hello world');
  assert.equal(ids.size, 1);
  assert.deepEqual(reasons, ['stop']);
});

test('a stream whose deltas split characters carries the plain answer', async () => {
  // Devanagari with a virama, a family joined by ZWJ, a flag, an accent.
  const whole = '\u0928\u092e\u0938\u094d\u0924\u0947 \u{1F468}\u200d\u{1F469} \u{1F1EB}\u{1F1F7} e\u0301';
  const deltas = ['\u0928', '\u092e', '\u0938', '\u094d', '\u0924', '\u0947', ' \u{1F468}',
    '\u200d', '\u{1F469}', ' \u{1F1EB}', '\u{1F1F7}', ' e', '\u0301'];
  const plain = await ask('split characters please');
  assert.equal(plain.choices[0].message.content, whole);
  const stream = await ask('split characters please', { stream: true });
  const pieces = [];
  for await (const chunk of stream) {
    const content = chunk.choices[0].delta.content;
    if (content) pieces.push(content);
  }
  assert.equal(pieces.join(''), whole);
  // Each delta is a piece of its own, also one that only completes the
  // character before it: nothing waits for the next delta.
  assert.deepEqual(pieces, deltas);
});

test('every piece arrives before the engine sends the next delta', { timeout: 60000 }, async () => {
  // The engine holds after each delta until this client has seen its piece.
  const deltas = ['\u0928\u092e\u0938', '\u094d', '\u0924\u0947 \u{1F1EB}', '\u{1F1F7}'];
  const stream = await ask('step by step please', { stream: true });
  const pieces = [];
  for await (const chunk of stream) {
    const content = chunk.choices[0].delta.content;
    if (!content) continue;
    pieces.push(content);
    const released = await fetch(process.env.VESSIK_TEST_ENGINE_RELEASE_URL);
    assert.equal(released.status, 200);
  }
  assert.deepEqual(pieces, deltas);
});

test('an answer cut at the engine\'s length is whole and says so', async () => {
  const plain = await ask('fill the context please');
  assert.equal(plain.choices[0].message.content, 'Cut short');
  assert.equal(plain.choices[0].finish_reason, 'length');
  const stream = await ask('fill the context please', { stream: true });
  let text = '';
  const reasons = [];
  for await (const chunk of stream) {
    text += chunk.choices[0].delta.content ?? '';
    if (chunk.choices[0].finish_reason) reasons.push(chunk.choices[0].finish_reason);
  }
  assert.equal(text, 'Cut short');
  assert.deepEqual(reasons, ['length']);
  // The helper that collects a whole stream takes it as a complete answer.
  const collected = await client.chat.completions
    .stream({ model: 'apple-intelligence', messages: [{ role: 'user', content: 'fill the context please' }] })
    .finalChatCompletion();
  assert.equal(collected.choices[0].message.content, 'Cut short');
  assert.equal(collected.choices[0].finish_reason, 'length');
});

test('an error status is an API error with our code and message', async () => {
  await assert.rejects(ask('too long please'), (error) => {
    assert.ok(error instanceof OpenAI.APIError);
    assert.equal(error.status, 500);
    assert.equal(error.code, 'too_long');
    assert.match(error.message, /the conversation is too long for Apple Intelligence/);
    return true;
  });
});

test('a refused request is a bad request error', async () => {
  await assert.rejects(
    client.chat.completions.create({ model: 'x', messages: 'not a list' }),
    (error) => {
      assert.ok(error instanceof OpenAI.BadRequestError);
      assert.equal(error.code, 'bad_request');
      assert.match(error.message, /messages are required/);
      return true;
    },
  );
});

test('an error event fails the stream iterator', async () => {
  const stream = await ask('fail midway please', { stream: true });
  let text = '';
  await assert.rejects(
    (async () => {
      for await (const chunk of stream) text += chunk.choices[0].delta.content ?? '';
    })(),
    (error) => {
      assert.ok(error instanceof OpenAI.APIError);
      assert.equal(error.code, 'failed');
      assert.match(error.message, /reported an error during the answer: the slot died/);
      return true;
    },
  );
  assert.equal(text, 'Partial');
});
